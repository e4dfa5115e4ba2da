// The note information JSON, written by hand: its compact form and its eight escapes (the
// solidus included, \u never) are what the page scripts read.
#include <string>
#include <string_view>

#include "enex/note.h"

namespace plenwick {

namespace {

// Wraps `text` in double quotes and escapes only quote, backslash, solidus, backspace, tab,
// newline, form feed and carriage return. Every other byte, UTF-8 sequences included, is copied as
// it is, so "a/b é" becomes "a\/b é".
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  out += '"';
}

// Writes the members of one object into `out`; Close() ends it.
class ObjectWriter {
 public:
  // The brace is written as soon as the writer is built. A nested object therefore has to be
  // constructed right after the Key call that names it.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  // Starts a member: its key and ":"; the caller writes the value.
  std::string& Key(std::string_view key) {
    // Every member but the first is preceded by a comma. `first_` is per writer, so nested objects
    // count their members separately.
    if (!first_) out_ += ',';
    first_ = false;
    AppendString(out_, key);
    out_ += ':';
    return out_;
  }
  // An empty value leaves out the whole member, key included, rather than writing "".
  void AddPairIfNotEmpty(std::string_view key, std::string_view value) {
    if (!value.empty()) AppendString(Key(key), value);
  }
  // Negative values are omitted and zero is written, so "width":0 appears but a negative height
  // does not.
  void AddNumberIfNotNegative(std::string_view key, int64_t value) {
    if (value >= 0) Key(key) += std::to_string(value);
  }
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// The member order is fixed: title, created, updated, tag, note-attributes, resource.
// note-attributes is always written, even when empty, so <note/> yields {"note-attributes":{}}.
std::string TEnexNote::GetAttributesJson() {
  std::string out;
  ObjectWriter note(out);
  note.AddPairIfNotEmpty("title", Title());
  note.AddPairIfNotEmpty("created", CreatedSrc());
  note.AddPairIfNotEmpty("updated", UpdatedSrc());
  const std::vector<std::string>& tags = Tags();
  if (!tags.empty()) {
    // ObjectWriter has no arrays, so the array is written straight into `out` after Key. Tags are
    // not filtered, so an empty tag is written as "".
    note.Key("tag") += '[';
    for (size_t i = 0; i < tags.size(); ++i) {
      if (i > 0) out += ',';
      AppendString(out, tags[i]);
    }
    out += ']';
  }

  // Key leaves `out` just after the colon, so the nested writer's opening brace becomes this
  // member's value.
  note.Key("note-attributes");
  ObjectWriter attributes(out);
  attributes.AddPairIfNotEmpty("latitude", Latitude());
  attributes.AddPairIfNotEmpty("longitude", Longitude());
  attributes.AddPairIfNotEmpty("altitude", Altitude());
  attributes.AddPairIfNotEmpty("author", Author());
  attributes.AddPairIfNotEmpty("source", Source());
  attributes.AddPairIfNotEmpty("source-application", SourceApplication());
  attributes.AddPairIfNotEmpty("source-url", SourceUrl());
  attributes.Close();

  // The resource array is written only when the note has resources; an empty list leaves out the
  // member.
  if (!ResourceList().empty()) {
    note.Key("resource") += '[';
    bool first = true;
    for (const auto& resource : ResourceList()) {
      if (!first) out += ',';
      first = false;
      ObjectWriter item(out);
      item.AddPairIfNotEmpty("hash", resource->Hash());
      item.AddPairIfNotEmpty("mime", resource->Mime());
      item.AddNumberIfNotNegative("width", resource->Width());
      item.AddNumberIfNotNegative("height", resource->Height());
      item.Key("resource-attributes");
      ObjectWriter resource_attributes(out);
      resource_attributes.AddPairIfNotEmpty("source-url", resource->SourceUrl());
      resource_attributes.AddPairIfNotEmpty("file-name", resource->Filename());
      // Only a true Attachment() writes the bare literal true; false writes nothing.
      if (resource->Attachment()) resource_attributes.Key("attachment") += "true";
      resource_attributes.Close();
      item.Close();
    }
    out += ']';
  }
  note.Close();
  return out;
}

}  // namespace plenwick
