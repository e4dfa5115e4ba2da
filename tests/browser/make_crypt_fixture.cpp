// Writes the ENEX file that the browser tests convert: a note with every kind of body
// markup the page must style, and passages encrypted the two ways Evernote did it, made
// here with libcrypto so the page's decryption is checked against an independent encoder.
//
// Usage: make_crypt_fixture OUT.enex
// The passphrases and plaintexts are fixed (kAesPassphrase and so on); the tests know them.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kAesPassphrase = "correct horse \xE2\x98\x83";  // ends in U+2603
constexpr const char* kRc2Passphrase = "old secret \xC3\xA9";         // ends in U+00E9
// Markup a hostile or careless note could hold: the page must drop the script, the
// handler and the javascript: link, and keep the rest.
constexpr const char* kAesPlain =
    "<b id=\"aes-secret\">AES secret \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x9C\x93</b>"
    "<script>window.pwned = 'script';</script>"
    "<img id=\"aes-img\" src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" "
    "onerror=\"window.pwned = 'onerror'\">"
    "<a id=\"aes-link\" href=\"javascript:window.pwned='link'\">link</a>";
// Both plaintexts hold non-ASCII characters, so the decrypted text must come back as the same
// UTF-8 bytes.
constexpr const char* kRc2Plain = "<i id=\"rc2-secret\">RC2 secret \xE2\x82\xAC 42</i>";
// This one goes into an en-crypt element without a cipher attribute, though it is still RC2 text,
// so the page has to fall back to RC2 on its own.
constexpr const char* kRc2NoCipherPlain = "<span id=\"rc2-default\">default cipher</span>";

// ---- RC2 (RFC 2268); libcrypto keeps it only in the legacy provider ----

constexpr std::array<uint8_t, 256> kPiTable = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad};

// Builds the 64 round-key words from a key of 1 to 128 bytes. The key is first stretched to 128
// bytes through the table. The byte at 128 - t8 is then masked down to the effective bit count,
// and the lower bytes are rebuilt from it. For 64 bits, t8 = 8 and tm = 0xff % 256 = 255, so no
// bit is dropped; for 63 bits, tm = 0xff % 128 = 127.
std::array<uint16_t, 64> Rc2ExpandKey(const Bytes& key, int effective_bits) {
  std::array<uint8_t, 128> l{};
  const size_t t = key.size();
  std::copy(key.begin(), key.end(), l.begin());
  // Each new byte depends on the previous byte and on the one t places back, so the key bytes
  // repeat through all 128 positions.
  for (size_t i = t; i < 128; ++i) l[i] = kPiTable[(l[i - 1] + l[i - t]) & 0xff];
  const int t8 = (effective_bits + 7) / 8;
  const int tm = 0xff % (1 << (8 + effective_bits - 8 * t8));
  l[128 - t8] = kPiTable[l[128 - t8] & tm];
  // This pass runs downward from the masked byte, so every lower byte depends on the reduced key
  // material.
  for (int i = 127 - t8; i >= 0; --i) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
  std::array<uint16_t, 64> k{};
  // Round keys are read little-endian: the even byte is the low half.
  for (int i = 0; i < 64; ++i) k[i] = static_cast<uint16_t>(l[2 * i] | (l[2 * i + 1] << 8));
  return k;
}

// Rotates left by s bits; s must be 1 to 15, and callers only pass 1, 2, 3 and 5.
uint16_t Rol16(uint16_t x, int s) { return static_cast<uint16_t>((x << s) | (x >> (16 - s))); }

// Encrypts one 8-byte block in place as four little-endian 16-bit words. It runs 16 mixing rounds,
// which use all 64 round keys in order through j.
void Rc2EncryptBlock(const std::array<uint16_t, 64>& k, uint8_t* block) {
  uint16_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = static_cast<uint16_t>(block[2 * i] | (block[2 * i + 1] << 8));
  constexpr int kShift[4] = {1, 2, 3, 5};
  int j = 0;
  for (int round = 0; round < 16; ++round) {
    for (int i = 0; i < 4; ++i) {
      // Each word is mixed with the next key and with the other three words, chosen bitwise by the
      // word just before it.
      const uint16_t mix = static_cast<uint16_t>(r[i] + k[j++] + (r[(i + 3) & 3] & r[(i + 2) & 3]) +
                                                 (~r[(i + 3) & 3] & r[(i + 1) & 3]));
      r[i] = Rol16(mix, kShift[i]);
    }
    // After the fifth and eleventh rounds, each word gets a key added that is picked by the low
    // six bits of its neighbour.
    if (round == 4 || round == 10) {
      for (int i = 0; i < 4; ++i) r[i] = static_cast<uint16_t>(r[i] + k[r[(i + 3) & 3] & 63]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    block[2 * i] = static_cast<uint8_t>(r[i] & 0xff);
    block[2 * i + 1] = static_cast<uint8_t>(r[i] >> 8);
  }
}

// Reads pairs of hex digits. A trailing odd digit is ignored, and a non-hex pair makes std::stoi
// throw.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  std::string out;
  char buf[3];
  for (uint8_t b : bytes) {
    // Writes two lowercase digits per byte, which matches the expected strings in the vectors.
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// The RFC's own test vectors; a fixture made by a wrong cipher would prove nothing.
bool Rc2SelfTest() {
  struct Vector {
    const char* key;
    int bits;
    const char* plain;
    const char* cipher;
  };
  // Each vector gives the key in hex, the effective bits, the plaintext and the expected
  // ciphertext. The keys run from one byte to more than sixteen. The 63-bit and 129-bit entries
  // make the mask in Rc2ExpandKey differ from 255; for 129 bits, t8 = 17 and tm = 0xff % 2 = 1.
  const Vector kVectors[] = {
      {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
      {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
      {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
      {"88", 64, "0000000000000000", "61a8a244adacccf0"},
      {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
      {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
      {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
      {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129,
       "0000000000000000", "5b78d3a43dfff1f1"},
  };
  bool ok = true;
  // Every vector is tried even after a failure, so one run reports all mismatches.
  for (const Vector& v : kVectors) {
    Bytes block = FromHex(v.plain);
    Rc2EncryptBlock(Rc2ExpandKey(FromHex(v.key), v.bits), block.data());
    if (ToHex(block) != v.cipher) {
      std::cerr << "RC2 test vector failed: key " << v.key << " bits " << v.bits << " gave "
                << ToHex(block) << ", want " << v.cipher << "\n";
      ok = false;
    }
  }
  return ok;
}

// Standard reflected CRC-32. Subtracting the low bit from zero gives an all-ones mask exactly when
// that bit is set, which applies the polynomial without a branch.
uint32_t Crc32(const Bytes& data) {
  uint32_t crc = 0xffffffffu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Base64(const Bytes& data) {
  // EVP_EncodeBlock writes four characters per started three bytes plus a terminating NUL, hence
  // the extra byte. The returned count excludes the NUL and is used to trim it.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Old format: MD5 key, RC2/64 ECB, zero padding, the check text in front.
std::string EncryptRc2(const std::string& passphrase, const std::string& plain) {
  // Zero bytes are added until the four check characters plus the text fill whole 8-byte blocks,
  // as ECB needs. A 10-byte text grows to 12, and with the check that makes 16 bytes, or two
  // blocks.
  Bytes rest = ToBytes(plain);
  while ((rest.size() + 4) % 8 != 0) rest.push_back(0);
  char check[9];
  // The check is the inverted CRC of the padded text, printed in uppercase hex.
  std::snprintf(check, sizeof check, "%X", ~Crc32(rest));
  // Only the first four hex characters go in front, as ASCII text rather than binary.
  Bytes data = ToBytes(std::string(check).substr(0, 4));
  data.resize(4, '0');  // a check below 0x1000 has fewer digits; never the case here
  data.insert(data.end(), rest.begin(), rest.end());
  Bytes key(MD5_DIGEST_LENGTH);
  // The RC2 key is the 16-byte MD5 digest of the passphrase bytes, used with 64 effective bits.
  EVP_Digest(passphrase.data(), passphrase.size(), key.data(), nullptr, EVP_md5(), nullptr);
  const auto expanded = Rc2ExpandKey(key, 64);
  // Each block is encrypted on its own with the same key (ECB), check text included.
  for (size_t i = 0; i < data.size(); i += 8) Rc2EncryptBlock(expanded, data.data() + i);
  return Base64(data);
}

Bytes Pbkdf2(const std::string& passphrase, const Bytes& salt) {
  Bytes key(16);
  // Runs 50000 rounds of HMAC-SHA256 and keeps 16 bytes, the AES-128 key size. The same derivation
  // makes both the cipher key and the HMAC key from their own salts.
  PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                    static_cast<int>(salt.size()), 50000, EVP_sha256(), 16, key.data());
  return key;
}

Bytes RandomBytes(size_t n) {
  Bytes out(n);
  if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes");
  return out;
}

// Current format: "ENC0", salt, HMAC salt, IV, AES-128-CBC, HMAC-SHA256 of all before it.
std::string EncryptAes(const std::string& passphrase, const std::string& plain) {
  // Fresh random salts and IV make the AES passage differ on every run. The reader needs only what
  // is stored in the output, so this does not matter.
  const Bytes salt = RandomBytes(16), hmac_salt = RandomBytes(16), iv = RandomBytes(16);
  const Bytes key = Pbkdf2(passphrase, salt), hmac_key = Pbkdf2(passphrase, hmac_salt);
  // CBC with PKCS padding adds at most one block, so 16 extra bytes always suffice. The buffer is
  // then trimmed to the count libcrypto reports.
  Bytes cipher(plain.size() + 16);
  int n1 = 0, n2 = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
  EVP_EncryptUpdate(ctx, cipher.data(), &n1, reinterpret_cast<const uint8_t*>(plain.data()),
                    static_cast<int>(plain.size()));
  EVP_EncryptFinal_ex(ctx, cipher.data() + n1, &n2);
  EVP_CIPHER_CTX_free(ctx);
  cipher.resize(static_cast<size_t>(n1 + n2));
  Bytes out = ToBytes("ENC0");
  // The layout order is fixed: magic, salt, HMAC salt, IV, then ciphertext. A reader finds each
  // part by its offset.
  for (const Bytes* part : std::initializer_list<const Bytes*>{&salt, &hmac_salt, &iv, &cipher}) {
    out.insert(out.end(), part->begin(), part->end());
  }
  Bytes mac(32);
  unsigned int mac_len = 0;
  // The MAC covers everything before it, magic included, and is appended last, so it forms the
  // final 32 bytes.
  HMAC(EVP_sha256(), hmac_key.data(), static_cast<int>(hmac_key.size()), out.data(), out.size(),
       mac.data(), &mac_len);
  out.insert(out.end(), mac.begin(), mac.end());
  return Base64(out);
}

// The hex MD5 of a resource's bytes, which is how en-media elements name their resources.
std::string Md5Hex(const std::string& data) {
  Bytes digest(MD5_DIGEST_LENGTH);
  EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_md5(), nullptr);
  return ToHex(digest);
}

constexpr const char* kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"120\">"
    "<rect width=\"240\" height=\"120\" rx=\"12\" fill=\"#3a7bd5\"/>"
    "<circle cx=\"60\" cy=\"60\" r=\"34\" fill=\"#ffd166\"/>"
    "<text x=\"110\" y=\"70\" font-size=\"28\" fill=\"#fff\">plenwick</text></svg>";
constexpr const char* kAttachment = "Minutes of the garden committee.\n";

std::string Note() {
  // The hashes come from the same constants that become the resource data below, so each en-media
  // element matches a resource of this note.
  const std::string svg_hash = Md5Hex(kSvg), txt_hash = Md5Hex(kAttachment);
  std::string enml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">"
      "<en-note><div>A note with everything the page has to show.</div>"
      "<h2>Check list</h2>"
      "<ul style=\"--en-todo:true;\">"
      "<li style=\"--en-checked:true;\"><div>Buy seeds</div></li>"
      "<li style=\"--en-checked:false;\"><div>Plant tomatoes</div></li></ul>"
      "<div><en-todo checked=\"true\"/>Old-style box, done</div>"
      "<div><en-todo checked=\"false\"/>Old-style box, open</div>"
      "<div><en-todo/>Box written without attributes</div>"
      // Media first: a first-pass match that starts at an en-crypt runs on to the next "/>".
      "<h2>Media</h2>"
      "<div><en-media hash=\"" +
      svg_hash +
      "\" type=\"image/svg+xml\"/></div>"
      "<div><en-media hash=\"" +
      txt_hash +
      "\" type=\"text/plain\"/></div>"
      "<h2>Secrets</h2>"
      "<div>AES: <en-crypt hint=\"horse\" cipher=\"AES\" length=\"128\">" +
      EncryptAes(kAesPassphrase, kAesPlain) +
      "</en-crypt></div>"
      "<div>RC2: <en-crypt cipher=\"RC2\" length=\"64\">" +
      EncryptRc2(kRc2Passphrase, kRc2Plain) +
      "</en-crypt></div>"
      "<div>No cipher named: <en-crypt>" +
      EncryptRc2(kRc2Passphrase, kRc2NoCipherPlain) +
      "</en-crypt></div>"
      "<div>Unknown: <en-crypt cipher=\"ROT13\" length=\"8\">AAAA</en-crypt></div>"
      "<h2>Formatting</h2>"
      "<div>Some <span style=\"--en-highlight:yellow;background-color: #ffef9e;\">highlighted"
      "</span> text and <code>inline code</code>.</div>"
      "<div style=\"--en-codeblock:true;box-sizing: border-box; padding: 8px; font-family: "
      "Monaco, Menlo, Consolas, &quot;Courier New&quot;, monospace; font-size: 12px; color: "
      "rgb(51, 51, 51); background-color: rgb(251, 250, 248);\"><div>int main() {</div>"
      "<div>  return 0;</div><div>}</div></div>"
      "<div><span style=\"color: rgb(34, 34, 34);\">Clipped dark text</span> and "
      "<span style=\"color: rgb(200, 30, 30);\">red text</span>.</div>"
      "<blockquote>A quoted passage.</blockquote>"
      "<table><tr><th>Plant</th><th>Rows</th></tr><tr><td>Tomato</td><td>4</td></tr>"
      "<tr><td>Bean</td><td>2</td></tr></table>"
      "<div style=\"--en-task-group:true; --en-id:0a1b;\">Tasks</div>"
      "</en-note>";
  // The title mixes an escaped ampersand with both quote kinds, and the tags include a space,
  // quotes and an apostrophe. These check escaping in the page. The second resource carries a
  // javascript: source URL and a non-ASCII file name.
  std::string note =
      "<note><title>Garden &amp; secrets: 'plans' \"2024\"</title>"
      "<content><![CDATA[" +
      enml +
      "]]></content>"
      "<created>20240102T030405Z</created><updated>20240203T040506Z</updated>"
      "<tag>garden</tag><tag>two words</tag><tag>say \"hi\", it's</tag>"
      "<note-attributes><latitude>52.5200</latitude><longitude>13.4050</longitude>"
      "<altitude>34.0</altitude><author>Ada Gardener</author>"
      "<source>web.clip</source><source-application>plenwick-fixture</source-application>"
      "<source-url>https://example.org/garden?a=1&amp;b='2'</source-url></note-attributes>"
      "<resource><data encoding=\"base64\">" +
      Base64(ToBytes(kSvg)) +
      "</data><mime>image/svg+xml</mime><width>240</width><height>120</height>"
      "<resource-attributes><file-name>logo.svg</file-name></resource-attributes></resource>"
      "<resource><data encoding=\"base64\">" +
      Base64(ToBytes(kAttachment)) +
      "</data><mime>text/plain</mime>"
      "<resource-attributes><source-url>javascript:alert(1)</source-url>"
      "<file-name>minutes \xC3\xA9.txt</file-name><attachment>true</attachment>"
      "</resource-attributes></resource></note>";
  return note;
}

}  // namespace

// Exits with 2 on wrong usage, and with 1 when the RC2 self-test fails or the file cannot be
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_crypt_fixture OUT.enex\n";
    return 2;
  }
  // The self-test runs before the file is opened, so a faulty cipher leaves no fixture behind.
  if (!Rc2SelfTest()) return 1;
  std::ofstream out(argv[1], std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
         "<en-export export-date=\"20240301T000000Z\" application=\"Evernote\" version=\"10\">\n"
      << Note() << "\n</en-export>\n";
  // Closing first makes a failure while flushing show up in the stream state checked next.
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
