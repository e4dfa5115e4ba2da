/*
 * Wraps one parsed resource element and works out its decoded byte count and MD5 hash at
 * construction. The hash comes from a digest the reader already made for a set-aside CutText, or
 * else from decoding the data text into a per-thread buffer. All data reads go through DataText,
 * which prefers the set-aside text over the data child. DataStream decodes a second time, lazily,
 * into the object's own stream, which SaveToFile writes out.
 */
#include "enex/resource.h"

#include <cstdint>
#include <cstdio>

#include "common/base64.h"
#include "common/md5_id.h"
#include "enex/cut_data.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

// Only A to Z are folded, and lengths must match first, so "true " never equals "true".
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // 99 is above any base, so the digit >= base test in StrToIntDef rejects every other character,
  // tabs included.
  return 99;
}

}  // namespace

// A sign may come before the "$" or "0x" prefix, so "-$10" gives -16; a prefix with no digits,
// like "0x", returns the default.
int32_t StrToIntDef(std::string_view text, int32_t default_value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return default_value;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) return default_value;
    value = value * base + digit;
    // The bound is INT32_MAX + 1 so that "-2147483648" survives the loop and is negated to
    // INT32_MIN; "2147483648" also gets past here but fails the range test below.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return default_value;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return default_value;
  return static_cast<int32_t>(value);
}

TEnexResource::TEnexResource(xmlNode* resource_node, CutData* cut_data)
    : FResourceNode(resource_node) {
  xmlNode* data = nullptr;
  if (cut_data && FindChildNode(FResourceNode, "data", data)) {
    cut_text_ = cut_data->Take(NodeTextView(data), plain_base64_);
  }
  // Runs after cut_text_ is set so DecodeData can use its digest; a data element that is not a
  // single text node makes this throw, failing construction.
  DecodeData();
}

// Shares the CutText and copies size and hash, but the stream stays undecoded, so DataStream later
// decodes from the shared text or the new element.
TEnexResource::TEnexResource(xmlNode* resource_node, const TEnexResource& original)
    : FResourceNode(resource_node),
      cut_text_(original.cut_text_),
      plain_base64_(original.plain_base64_),
      size_(original.size_),
      FHash(original.FHash) {}

bool TEnexResource::DataText(std::string_view& text, std::string& storage) const {
  if (cut_text_) {
    text = cut_text_->View(storage);
    return true;
  }
  xmlNode* data = nullptr;
  if (!FindChildNode(FResourceNode, "data", data)) return false;
  text = NodeTextView(data);
  return true;
}

void TEnexResource::DecodeData() {
  if (cut_text_ && cut_text_->digest.valid()) {  // decoded and hashed while reading went on
    const Digest& digest = cut_text_->digest.get();
    size_ = digest.size;
    FHash = digest.hash;
    return;
  }
  // The bytes are only needed for their hash and size: they are decoded into one buffer
  // that every resource reuses. The decoder skips line breaks itself, so the element's
  // text is decoded in place rather than through a copy without its CR LF pairs.
  static thread_local std::string scratch;
  // A buffer grown past 16 MiB by a large attachment is released after use instead of being held
  // for the life of the thread.
  constexpr size_t kKeptScratch = 16 * 1024 * 1024;
  scratch.clear();
  std::string_view text;
  std::string storage;
  // Without a data element the buffer stays empty, giving size 0 and the hash of zero bytes.
  if (DataText(text, storage)) DecodeBase64(text, scratch);
  size_ = static_cast<int64_t>(scratch.size());
  FHash = Md5Hex(scratch);
  if (scratch.capacity() > kKeptScratch) std::string().swap(scratch);
}

MemoryStream& TEnexResource::DataStream() {
  // The flag, not an empty stream, marks decoding as done, so a resource without data is not
  // re-read on every call; the position is reset only on this first call.
  if (!decoded_) {
    std::string_view text;
    std::string storage;
    if (DataText(text, storage)) DecodeBase64(text, FMemStream.Bytes());
    FMemStream.SetPosition(0);
    decoded_ = true;
  }
  return FMemStream;
}

xmlNode* TEnexResource::AttributesNode() const {
  xmlNode* node = nullptr;
  FindChildNode(FResourceNode, "resource-attributes", node);
  return node;
}

std::string TEnexResource::Base64() const {
  std::string_view text;
  std::string storage;
  if (!DataText(text, storage)) return "";
  std::string result;
  result.reserve(text.size());
  size_t begin = 0;
  for (size_t crlf; (crlf = text.find("\r\n", begin)) != std::string_view::npos; begin = crlf + 2) {
    result.append(text, begin, crlf - begin);
  }
  result.append(text, begin);
  return result;
}

std::string_view TEnexResource::Base64View(std::string& storage) const {
  std::string_view text;
  if (!DataText(text, storage)) return {};
  if (plain_base64_ || text.find("\r\n") == std::string_view::npos) return text;
  storage = Base64();
  return storage;
}

std::string TEnexResource::Mime() const { return ChildText(FResourceNode, "mime"); }

int32_t TEnexResource::Width() const {
  xmlNode* node = nullptr;
  // A missing element and an invalid text both give -1; an empty element yields an empty view,
  // which StrToIntDef also turns into -1.
  return FindChildNode(FResourceNode, "width", node) ? StrToIntDef(NodeTextView(node), -1) : -1;
}

int32_t TEnexResource::Height() const {
  xmlNode* node = nullptr;
  return FindChildNode(FResourceNode, "height", node) ? StrToIntDef(NodeTextView(node), -1) : -1;
}

std::string TEnexResource::Filename() const { return ChildText(AttributesNode(), "file-name"); }

std::string TEnexResource::SourceUrl() const { return ChildText(AttributesNode(), "source-url"); }

bool TEnexResource::Attachment() const {
  xmlNode* node = nullptr;
  // Without resource-attributes, AttributesNode is null and FindChildNode returns false, so an
  // attachment child directly under resource is ignored.
  return FindChildNode(AttributesNode(), "attachment", node) &&
         EqualsIgnoringAsciiCase(NodeTextView(node), "true");
}

int64_t TEnexResource::Size() {
  FMemStream.SetPosition(0);
  return size_;
}

bool TEnexResource::SaveToFile(const std::string& filename) {
  // DataStream decodes on first use, so the bytes are there whatever the caller did before; "wb"
  // truncates any existing file.
  DataStream().SetPosition(0);
  std::FILE* file = std::fopen(filename.c_str(), "wb");
  if (!file) return false;
  const std::string& bytes = FMemStream.Bytes();
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The close result counts too, since buffered bytes may fail to reach the file only when
  // flushed.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

}  // namespace plenwick
