// Writes a realistic ENEX export for the benchmarks: notes with paragraphs, tables, to-dos,
// encrypted passages, tags, note attributes and attachments of chosen sizes and types. The
// same options and seed always give the same bytes. The output is streamed: only one
// chunk of one attachment is held at a time, so files far larger than memory can be made.
//
//   gen_enex --notes=600 --attachments=2 --attachment-size=500K --text-size=280K -o a.enex
//
// A summary line goes to standard error: notes, bytes and the size of the largest note.
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"

namespace {

// splitmix64: tiny, fast and the same on every platform (std distributions are not).
class Random {
 public:
  // The seed is taken as the state as it stands, so equal seeds give equal sequences.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state only advances by a fixed step, and the scrambling works on a copy, so the nth
    // number depends only on the seed and n.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : (Next() >> 11) % n; }
  // Both ends are included: Between(6, 18) draws from 13 values.
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
  // True when Below(100) falls in 0..percent-1, so Chance(30) holds for 30 of the 100 outcomes.
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    // Each item has the same chance, N being the array's size.
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

struct Options {
  uint64_t notes = 100;
  uint64_t attachments = 0;  // per note
  uint64_t attachment_size = 500 * 1024;
  uint64_t text_size = 4 * 1024;  // approximate ENML text per note
  uint64_t todos = 3;             // per note
  uint64_t crypts = 1;            // per note
  // Cycled over notes and attachments by (note + attachment) % size, so each note starts one type
  // further along.
  std::vector<std::string> types = {"image/png", "image/jpeg", "application/pdf",
                                    "application/zip"};
  // Empty gives every note its own numbered title; otherwise all notes share this exact title,
  // which tests page names that clash.
  std::string same_title;
  uint64_t seed = 20240601;
  std::string output;  // empty: standard output
};

struct MediaType {
  std::string_view mime;
  std::string_view extension;
  std::string_view magic;  // the first bytes of a real file of this type
  // Decides the width and height elements, the en-media width, the "IMG_" or "document-" file name
  // and the attachment flag.
  bool image;
};

constexpr std::array<MediaType, 6> kMediaTypes = {{
    {"image/png", "png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", true},
    {"image/jpeg", "jpg", "\xff\xd8\xff\xe0\0\x10JFIF\0", true},
    {"image/gif", "gif", "GIF89a", true},
    {"application/pdf", "pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", false},
    {"application/zip", "zip", "PK\x03\x04\x14\0\0\0\x08\0", false},
    {"application/octet-stream", "bin", "", false},
}};

const MediaType& FindMediaType(std::string_view mime) {
  for (const MediaType& t : kMediaTypes) {
    if (t.mime == mime) return t;
  }
  // An unknown MIME type falls back to the last entry, and that entry's MIME is what gets written,
  // not the one asked for.
  return kMediaTypes.back();
}

// Includes accented and CJK words, so titles, text and page names carry multibyte UTF-8.
constexpr std::array<std::string_view, 64> kWords = {
    "the",     "project",  "meeting",   "budget",   "review",  "draft",    "customer", "schedule",
    "invoice", "garden",   "recipe",    "travel",   "Lisbon",  "harbour",  "and",      "of",
    "to",      "with",     "for",       "about",    "after",   "before",   "quickly",  "notes",
    "summary", "decision", "follow-up", "deadline", "café",    "naïve",    "Straße",   "résumé",
    "東京",    "会議",     "Zürich",    "São",      "Paulo",   "data",     "backup",   "server",
    "release", "version",  "team",      "question", "answer",  "idea",     "plan",     "weekly",
    "monthly", "report",   "photo",     "scan",     "receipt", "contract", "warranty", "manual",
    "kitchen", "bicycle",  "library",   "museum",   "ticket",  "hotel",    "flight",   "—"};

constexpr std::array<std::string_view, 12> kTags = {"work",    "personal", "travel",  "recipes",
                                                    "finance", "2023",     "archive", "ideas",
                                                    "家族",    "urgent",   "reading", "receipts"};

constexpr std::array<std::string_view, 6> kAuthors = {"Alice Martin", "Bob Okafor",   "Chen Wei",
                                                      "Dana Ríos",    "Émile Dubois", "佐藤 花子"};

constexpr std::array<std::string_view, 5> kSources = {"desktop.mac", "desktop.win", "mobile.ios",
                                                      "web.clip", "mail.smtp"};

// Buffered output with a running byte count, so note sizes can be reported.
class Output {
 public:
  explicit Output(FILE* file) : file_(file) {}
  void Write(std::string_view text) {
    // A text that would overflow the buffer flushes it first, so bytes leave in order: with
    // 1,000,000 bytes buffered, a 100,000-byte text makes 1,100,000 > 1,048,576 and triggers a
    // flush before it is appended.
    if (buffer_.size() + text.size() > kCapacity) Flush();
    // Texts of a full buffer or more skip the buffer; it is already empty here, so order is kept.
    if (text.size() >= kCapacity) {
      WriteRaw(text);
    } else {
      buffer_.append(text);
    }
    // Counts every byte handed in, buffered or not, so Written() can run ahead of the file until
    // Flush.
    written_ += text.size();
  }
  void Flush() {
    WriteRaw(buffer_);
    buffer_.clear();
  }
  uint64_t Written() const { return written_; }

 private:
  static constexpr size_t kCapacity = 1 << 20;
  void WriteRaw(std::string_view text) {
    // Any short write ends the program with exit code 1.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
      std::perror("gen_enex: write");
      std::exit(1);
    }
  }
  FILE* file_;
  std::string buffer_;
  uint64_t written_ = 0;
};

struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Whole 76-column lines of base64 per chunk: 57 bytes give one line.
constexpr size_t kLineBytes = 57;
// 58,368 bytes encode to 77,824 characters, exactly 1024 lines of 76; as a multiple of 3, a full
// chunk encodes without padding, so only the last chunk can pad and the chunks' base64 joins into
// one valid text.
constexpr size_t kChunkBytes = kLineBytes * 1024;

// The bytes of one attachment, made again from its seed on each pass so that none of them
// is kept: the magic of its type, then noise (real images and archives are compressed).
template <typename Sink>
void ProduceAttachment(uint64_t seed, const MediaType& type, uint64_t size, Sink&& sink) {
  // Seeded only by the attachment's seed, so the hashing pass and the writing pass see the same
  // bytes.
  Random random(seed);
  std::string chunk;
  chunk.reserve(kChunkBytes);
  for (uint64_t done = 0; done < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, size - done));
    chunk.resize(n);
    // Fills 8 bytes per draw; a shorter tail copies only what is left, so n = 10 takes 8 bytes,
    // then 2.
    for (size_t i = 0; i < n; i += 8) {
      const uint64_t v = random.Next();
      std::memcpy(chunk.data() + i, &v, std::min<size_t>(8, n - i));
    }
    // Only the first chunk gets the magic, cut short when the attachment is smaller than the
    // magic.
    if (done == 0) {
      std::memcpy(chunk.data(), type.magic.data(), std::min(type.magic.size(), n));
    }
    sink(std::string_view(chunk));
    done += n;
  }
}

std::string Md5Hex(uint64_t seed, const MediaType& type, uint64_t size) {
  std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  // Generates the whole attachment once just for its hash; WriteAttachmentBase64 generates it
  // again instead of keeping it.
  ProduceAttachment(seed, type, size, [&](std::string_view bytes) {
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
  });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Lowercase hex of the 16-byte digest, 32 characters, the form that en-media's hash attribute
  // carries.
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Base64 in lines of 76 characters separated by LF, as Evernote writes it.
void WriteAttachmentBase64(Output& out, uint64_t seed, const MediaType& type, uint64_t size) {
  std::string lines;
  // `first` lives across chunks, so a line feed separates every pair of lines, including those at
  // chunk boundaries, and none follows the last line.
  bool first = true;
  ProduceAttachment(seed, type, size, [&](std::string_view bytes) {
    const std::string encoded = plenwick::EncodeBase64(bytes);
    lines.clear();
    // Full chunks split into whole lines, so no line is ever divided between two chunks.
    for (size_t i = 0; i < encoded.size(); i += 76) {
      if (!first) lines += '\n';
      first = false;
      lines.append(encoded, i, 76);
    }
    // Each chunk's lines are written at once, so only one chunk's text is held.
    out.Write(lines);
  });
}

struct Attachment {
  const MediaType* type;
  uint64_t seed;
  uint64_t size;
  std::string hash;
  // Drawn from the note's stream even for attachments that are not images.
  int width;
  int height;
};

uint64_t MixSeed(uint64_t seed, uint64_t a, uint64_t b) {
  // Derives a seed per note and attachment; WriteNote passes a fixed b for the note's own stream
  // and the attachment index for each attachment.
  Random r(seed ^ (a * 0x100000001b3ULL) ^ (b << 32));
  // The first draw is discarded and the second returned.
  r.Next();
  return r.Next();
}

std::string Words(Random& random, uint64_t count) {
  std::string text;
  for (uint64_t i = 0; i < count; ++i) {
    // A count of 0 gives an empty string.
    if (i > 0) text += ' ';
    text += random.Pick(kWords);
  }
  return text;
}

std::string Sentence(Random& random) {
  std::string text = Words(random, random.Between(6, 18));
  // Only an ASCII lowercase first byte is raised; a word that starts with a multibyte character
  // stays as it is.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] -= 32;
  return text + ". ";
}

std::string Paragraph(Random& random) {
  std::string html = "<div>";
  const uint64_t sentences = random.Between(2, 7);
  for (uint64_t i = 0; i < sentences; ++i) {
    // Cases 0 to 4 each come up once in 12 draws; the other 7 add nothing, and a sentence always
    // follows.
    switch (random.Below(12)) {
      case 0:
        html += "<b>" + Words(random, random.Between(1, 4)) + "</b> ";
        break;
      case 1:
        html += "<i>" + Words(random, random.Between(1, 3)) + "</i> ";
        break;
      case 2:
        // The ampersand in the link is escaped, as XML requires inside an attribute.
        html += "<a href=\"https://example.com/" + std::to_string(random.Below(100000)) +
                "?a=1&amp;b=2\">" + Words(random, 2) + "</a> ";
        break;
      case 3:
        // Puts escaped characters and a non-breaking space into the text, for the converter to
        // decode.
        html += "Fish &amp; chips &lt;3&gt;&nbsp;";
        break;
      case 4:
        html += "<span style=\"color: rgb(51, 51, 51);\">" + Sentence(random) + "</span>";
        break;
      default:
        break;
    }
    html += Sentence(random);
  }
  return html + "</div>";
}

std::string Table(Random& random) {
  std::string html = "<table style=\"border-collapse: collapse;\"><tbody>";
  const uint64_t rows = random.Between(2, 6);
  const uint64_t columns = random.Between(2, 4);
  for (uint64_t r = 0; r < rows; ++r) {
    html += "<tr>";
    for (uint64_t c = 0; c < columns; ++c) {
      html +=
          "<td style=\"border: 1px solid #ccc;\">" + Words(random, random.Between(1, 4)) + "</td>";
    }
    html += "</tr>";
  }
  return html + "</tbody></table>";
}

std::string Block(Random& random) {
  // Of 20 outcomes: 0–12 give a paragraph, 13–14 a table, 15–16 a list, 17 a heading and 18–19 an
  // empty line.
  const uint64_t kind = random.Below(20);
  if (kind < 13) return Paragraph(random);
  if (kind < 15) return Table(random);
  if (kind < 17) {
    std::string html = "<ul>";
    for (uint64_t i = random.Between(2, 5); i > 0; --i) html += "<li>" + Sentence(random) + "</li>";
    return html + "</ul>";
  }
  if (kind < 18) return "<h2>" + Words(random, random.Between(2, 5)) + "</h2>";
  return "<div><br/></div>";
}

std::string Todo(Random& random) {
  return std::string("<div><en-todo checked=\"") + (random.Chance(50) ? "true" : "false") + "\"/>" +
         Words(random, random.Between(2, 6)) + "</div>";
}

std::string Crypt(Random& random) {
  std::string cipher;
  // 8 to 40 draws of 8 bytes, so the cipher holds 64 to 320 random bytes before its prefix and
  // base64.
  for (uint64_t i = random.Between(8, 40); i > 0; --i) {
    const uint64_t v = random.Next();
    cipher.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  // The line break ends the line: otherwise the lazy match for empty elements would run
  // from this en-crypt to the next "/>" and leave an en-media or en-todo there unrendered.
  return "<div><en-crypt cipher=\"AES\" length=\"128\" hint=\"" + Words(random, 2) + "\">" +
         plenwick::EncodeBase64("ENC0" + cipher) +
         "</en-crypt></div><div>Passphrase as usual.\n</div>";
}

std::string Media(const Attachment& a) {
  std::string html =
      "<div><en-media hash=\"" + a.hash + "\" type=\"" + std::string(a.type->mime) + "\"";
  // The shown width is capped at 640, while the resource keeps the full drawn width.
  if (a.type->image) html += " width=\"" + std::to_string(std::min(a.width, 640)) + "\"";
  return html + "/></div>";
}

std::string Date(Random& random) {
  char text[32];
  // The day stops at 28, so every month gives a valid date; the fixed-width digits make later
  // times compare greater as strings.
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ",
                static_cast<int>(random.Between(2012, 2024)),
                static_cast<int>(random.Between(1, 12)), static_cast<int>(random.Between(1, 28)),
                static_cast<int>(random.Below(24)), static_cast<int>(random.Below(60)),
                static_cast<int>(random.Below(60)));
  return text;
}

std::string Title(const Options& options, Random& random, uint64_t index) {
  // Drawn in either case, so that the rest of the note does not depend on the choice.
  std::string title = Words(random, random.Between(2, 5));
  // Returning here after the draw leaves the random stream where a numbered title would have left
  // it.
  if (!options.same_title.empty()) return options.same_title;
  if (title[0] >= 'a' && title[0] <= 'z') title[0] -= 32;
  // The number keeps titles, and so page names, distinct.
  return title + " " + std::to_string(index + 1);
}

// Spreads `count` special elements over a text of `blocks` blocks: how many go before
// block `i`.
uint64_t DueBefore(uint64_t count, uint64_t i, uint64_t blocks) {
  // With count 3 and 10 blocks, block 0 has 0 due, block 4 has 1, block 7 has 2 and block 10 has
  // all 3.
  return blocks == 0 ? count : count * i / blocks;
}

void WriteContent(Output& out, Random& random, const Options& options,
                  const std::vector<Attachment>& attachments) {
  out.Write(
      "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\">\n<en-note>");
  // Blocks are about 500 bytes; the special elements are spread evenly between them.
  const uint64_t blocks = std::max<uint64_t>(1, options.text_size / 500);
  uint64_t todos = 0, crypts = 0, media = 0;
  uint64_t text = 0;
  // Runs at least `blocks` times and keeps adding blocks while the text is short of text_size;
  // past the last block, b stays at `blocks`, so nothing more becomes due.
  for (uint64_t i = 0; i < blocks || text < options.text_size; ++i) {
    const uint64_t b = std::min(i, blocks);
    for (; todos < DueBefore(options.todos, b, blocks); ++todos) out.Write(Todo(random));
    for (; crypts < DueBefore(options.crypts, b, blocks); ++crypts) out.Write(Crypt(random));
    for (; media < DueBefore(attachments.size(), b, blocks); ++media) {
      out.Write(Media(attachments[media]));
    }
    const std::string block = Block(random);
    text += block.size();
    out.Write(block);
  }
  // If the loop stopped at block blocks−1, some elements are not yet due; these loops put the rest
  // at the end of the note.
  for (; todos < options.todos; ++todos) out.Write(Todo(random));
  for (; crypts < options.crypts; ++crypts) out.Write(Crypt(random));
  for (; media < attachments.size(); ++media) out.Write(Media(attachments[media]));
  out.Write("</en-note>]]></content>\n");
}

void WriteResource(Output& out, const Attachment& a, uint64_t note, uint64_t index) {
  out.Write("<resource><data encoding=\"base64\">");
  WriteAttachmentBase64(out, a.seed, *a.type, a.size);
  out.Write("</data><mime>" + std::string(a.type->mime) + "</mime>");
  if (a.type->image) {
    out.Write("<width>" + std::to_string(a.width) + "</width><height>" + std::to_string(a.height) +
              "</height>");
  }
  const std::string name = (a.type->image ? "IMG_" : "document-") + std::to_string(note + 1) + "-" +
                           std::to_string(index + 1) + "." + std::string(a.type->extension);
  out.Write("<resource-attributes><source-url>https://files.example.com/" + name +
            "</source-url><file-name>" + name + "</file-name><attachment>" +
            (a.type->image ? "false" : "true") +
            "</attachment></resource-attributes></resource>\n");
}

void WriteNote(Output& out, const Options& options, uint64_t index) {
  // Each note has its own stream, derived from the seed and its index, so its bytes do not depend
  // on the notes before it.
  Random random(MixSeed(options.seed, index, 0xffffffff));
  std::vector<Attachment> attachments;
  for (uint64_t j = 0; j < options.attachments; ++j) {
    Attachment a;
    // With 4 types, note 5's first attachment takes types[1] and its second types[2].
    a.type = &FindMediaType(options.types[(index + j) % options.types.size()]);
    a.seed = MixSeed(options.seed, index, j);
    a.size = options.attachment_size;
    a.width = static_cast<int>(random.Between(320, 4032));
    a.height = static_cast<int>(random.Between(240, 3024));
    // The hash is needed before the content, whose en-media elements name it, and the content
    // precedes the resources.
    a.hash = Md5Hex(a.seed, *a.type, a.size);
    attachments.push_back(std::move(a));
  }
  out.Write("<note><title>" + Title(options, random, index) + "</title>");
  WriteContent(out, random, options, attachments);
  const std::string created = Date(random);
  // The updated time is the later of two draws, so it is never before the created one.
  out.Write("<created>" + created + "</created><updated>" + std::max(created, Date(random)) +
            "</updated>");
  // Zero to three tags, and a tag may repeat.
  for (uint64_t t = random.Below(4); t > 0; --t) {
    out.Write("<tag>" + std::string(random.Pick(kTags)) + "</tag>");
  }
  out.Write("<note-attributes>");
  if (random.Chance(40)) {
    // Latitude runs from −90 to just below 90 and longitude from −180 to just below 180, in
    // millionths.
    out.Write("<latitude>" + std::to_string(random.Below(180000000) / 1e6 - 90) +
              "</latitude><longitude>" + std::to_string(random.Below(360000000) / 1e6 - 180) +
              "</longitude><altitude>" + std::to_string(random.Below(3000)) + "</altitude>");
  }
  out.Write("<author>" + std::string(random.Pick(kAuthors)) + "</author><source>" +
            std::string(random.Pick(kSources)) + "</source>");
  if (random.Chance(30)) {
    out.Write("<source-url>https://www.example.org/articles/" +
              std::to_string(random.Below(1000000)) + "</source-url>");
  }
  out.Write("<source-application>evernote.win32</source-application></note-attributes>\n");
  for (uint64_t j = 0; j < attachments.size(); ++j) WriteResource(out, attachments[j], index, j);
  out.Write("</note>\n");
}

// Also used for counts and the seed, so --notes=2K means 2048 notes; only the first character
// after the digits is checked, so "500KB" is read as 500K.
uint64_t ParseSize(const std::string& text) {
  char* end = nullptr;
  uint64_t value = std::strtoull(text.c_str(), &end, 10);
  // An empty value parses as 0 with no suffix.
  switch (end && *end ? *end : 0) {
    case 'k':
    case 'K':
      value *= 1024;
      break;
    case 'm':
    case 'M':
      value *= 1024 * 1024;
      break;
    case 'g':
    case 'G':
      value *= 1024ULL * 1024 * 1024;
      break;
    case 0:
      break;
    default:
      std::fprintf(stderr, "gen_enex: bad size %s\n", text.c_str());
      std::exit(2);
  }
  return value;
}

// "a,,b" gives "a", "", "b", and an empty text gives one empty part, so the list is never empty.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    parts.push_back(text.substr(start, comma - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: gen_enex [--notes=N] [--attachments=N] [--attachment-size=SIZE]\n"
               "                [--types=MIME,...] [--text-size=SIZE] [--todos=N] [--crypts=N]\n"
               "                [--same-title=TEXT] [--seed=N] [-o FILE]\n"
               "SIZE takes K, M or G (binary). Attachment types cycle through --types.\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A trailing "-o" without a file falls through to the check below and ends in Usage.
    if (arg == "-o" && i + 1 < argc) {
      options.output = argv[++i];
      continue;
    }
    const size_t equals = arg.find('=');
    // Every other argument must have the form --key=value.
    if (arg.rfind("--", 0) != 0 || equals == std::string::npos) Usage();
    const std::string key = arg.substr(2, equals - 2);
    const std::string value = arg.substr(equals + 1);
    if (key == "notes") {
      options.notes = ParseSize(value);
    } else if (key == "attachments") {
      options.attachments = ParseSize(value);
    } else if (key == "attachment-size") {
      options.attachment_size = ParseSize(value);
    } else if (key == "text-size") {
      options.text_size = ParseSize(value);
    } else if (key == "todos") {
      options.todos = ParseSize(value);
    } else if (key == "crypts") {
      options.crypts = ParseSize(value);
    } else if (key == "types") {
      options.types = Split(value);
    } else if (key == "same-title") {
      options.same_title = value;
    } else if (key == "seed") {
      options.seed = ParseSize(value);
    } else if (key == "output") {
      options.output = value;
    } else {
      Usage();
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  // Standard output is used when no file is named; a named file is opened in binary mode so bytes
  // pass unchanged.
  FILE* file = options.output.empty() ? stdout : std::fopen(options.output.c_str(), "wb");
  if (!file) {
    std::perror(options.output.c_str());
    return 1;
  }
  Output out(file);
  // The export header is the same for every option and seed.
  out.Write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
      "<en-export export-date=\"20240601T120000Z\" application=\"Evernote\" "
      "version=\"10.56.9\">\n");
  uint64_t largest = 0;
  for (uint64_t i = 0; i < options.notes; ++i) {
    const uint64_t before = out.Written();
    WriteNote(out, options, i);
    // Written() counts bytes before they are flushed, so each note's size is exact even while it
    // is still buffered.
    largest = std::max(largest, out.Written() - before);
  }
  out.Write("</en-export>\n");
  out.Flush();
  // Standard output is flushed but never closed.
  if (std::fflush(file) != 0 || (file != stdout && std::fclose(file) != 0)) {
    std::perror("gen_enex: close");
    return 1;
  }
  std::fprintf(stderr, "notes=%llu bytes=%llu largest_note=%llu\n",
               static_cast<unsigned long long>(options.notes),
               static_cast<unsigned long long>(out.Written()),
               static_cast<unsigned long long>(largest));
  return 0;
}
