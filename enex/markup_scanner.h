// A light pass over the raw bytes of an ENEX file, ahead of the XML parser: where each note
// starts, how deep elements nest, how large notes and entity expansions grow. It holds the
// resource limits before the parser spends memory or time, and gives the positions from
// which a broken file is read on after a parse error.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

// The limits that hold for every ENEX file, whatever it contains.
struct EnexLimits {
  // Open elements, the document element counting one. ENEX itself nests five or six deep
  // (en-export, note, resource, resource-attributes, ...); ENML is a CDATA text and does
  // not count here. Each element costs the parser about 40 times its bytes, so a file
  // of nothing but start tags would otherwise turn 100 MB into 4 GB.
  int max_depth = 256;
  // Bytes of one note, from its start tag on. Real notes carry attachments of hundreds
  // of megabytes; the parser's tree of one note takes about as much memory as its bytes.
  int64_t max_note_bytes = int64_t{2} << 30;
  // Characters that the entity references of one note expand to, entities within
  // entities counted in full. libxml2 expands an entity in an attribute completely when it
  // first meets it and, with the switch that lets text nodes exceed 10,000,000 characters,
  // without a bound of its own ("billion laughs" would take gigabytes). Evernote writes no
  // entity declarations; 10,000,000 is libxml2's own bound for one text without that switch.
  int64_t max_entity_expansion = 10'000'000;
};

// Follows the markup of an XML document fed in pieces: tags, comments, CDATA sections,
// processing instructions, the document type declaration with its internal subset, and
// entity references. UTF-16 with a byte-order mark is followed by code units; any other
// encoding is read as bytes, which holds for UTF-8 and the ASCII-compatible ones.
class MarkupScanner {
 public:
  // `any_depth`: every "note" start tag counts, at any depth, and no limit applies (for
  // looking for the next note in a file whose structure broke).
  explicit MarkupScanner(EnexLimits limits, bool any_depth = false);

  // Follows `data`; returns how many of its bytes lie before the first limit reached:
  // `size` while no limit is reached, and 0 for every call after one was.
  size_t Feed(const char* data, size_t size);

  // Why feeding stopped ("" while it has not), with the line and offset of the markup
  // that reached the limit.
  const std::string& LimitReason() const { return limit_reason_; }
  int64_t LimitLine() const { return limit_line_; }

  struct NoteStart {
    int64_t offset;  // of its "<"
    int64_t line;    // 1-based
  };
  // The start tags named "note" seen so far among the children of the document element
  // (any depth with `any_depth`), oldest first. The caller drops those it no longer needs.
  std::deque<NoteStart>& NoteStarts() { return note_starts_; }

  // The internal subset of the document type declaration, once it has been read whole;
  // "" when there is none.
  const std::string& InternalSubset() const { return subset_; }
  bool Utf16() const { return unit_size_ == 2; }
  int64_t Offset() const { return offset_; }

  // A stretch of the text that opens a `data` element of a `resource` of a top-level
  // `note` (from its start tag up to the next "<"), as far as it lies in the bytes of the
  // last Feed call. Not reported for UTF-16 or with `any_depth`.
  struct DataText {
    int64_t begin, end;  // offsets as Offset() counts them
    bool first;          // the text begins here
    bool last;           // the text ends here
    int64_t note;        // where its note starts
  };
  // The stretches in the bytes of the last Feed call, in order.
  const std::vector<DataText>& DataTexts() const { return data_texts_; }

 private:
  enum class State {
    kText,
    kReference,
    kMarkup,
    kBang,
    kStartTag,
    kEndTag,
    kComment,
    kCdata,
    kPi,
    kDoctype,
    kSkipDeclaration,
  };

  size_t Scan(const char* chars, size_t count, int unit);
  bool Step(char c, int64_t at);
  bool Stop(std::string reason, int64_t at);
  void OpenElement();
  void CloseDataText(int64_t at, bool last);
  bool EndReference();
  void ReadEntityDeclarations();
  int64_t ExpansionOf(const std::string& name, int depth);
  int64_t LineAt(int64_t at);

  EnexLimits limits_;
  bool any_depth_;
  State state_ = State::kText;
  int64_t offset_ = 0;  // raw bytes fed so far
  int unit_size_ = 0;   // 0 until known, then 1 or 2
  bool big_endian_ = false;
  std::string pending_;  // an odd byte of UTF-16, or the first bytes before the
                         // encoding is known
  int64_t line_ = 1;     // the line at line_offset_
  int64_t line_offset_ = 0;
  const char* piece_chars_ = nullptr;  // the chars being scanned, for counting lines
  int64_t piece_offset_ = 0;
  int piece_unit_ = 1;

  int depth_ = 0;
  // Bit d is set when the open element at depth d lies on the path to a data text: note
  // at 2, resource at 3, data at 4.
  unsigned data_path_ = 0;
  bool on_data_path_ = false;     // the start tag being read
  bool in_data_text_ = false;
  int64_t data_text_from_ = 0;    // where its stretch in the current Feed call begins
  bool data_text_first_ = false;  // ... and whether the text begins there
  std::vector<DataText> data_texts_;
  bool tag_empty_ = false;    // the start tag ends in "/>"
  char quote_ = 0;            // inside an attribute value or literal
  std::string word_;          // a tag name, a "<!" keyword or an entity name
  bool in_name_ = false;      // reading a start tag's name
  bool in_value_ = false;     // a reference inside an attribute value
  int64_t markup_at_ = 0;     // offset of the "<" of the current markup
  int64_t reference_at_ = 0;  // offset of the "&" of the current entity reference
  int matched_ = 0;           // of the closing sequence of a comment, CDATA or PI

  // The document type declaration.
  std::string subset_;
  std::string subset_text_;
  bool in_subset_ = false;
  int subset_state_ = 0;  // 0 plain, 1 comment, 2 PI
  bool parameter_entities_ = false;
  std::map<std::string, std::string> entity_values_;
  std::map<std::string, int64_t> entity_sizes_;

  int64_t note_start_ = -1;  // the top-level note being read, or -1
  int64_t expansion_ = 0;    // of the current note (or of what lies outside notes)

  std::deque<NoteStart> note_starts_;
  std::string limit_reason_;
  int64_t limit_line_ = 0;
};

}  // namespace plenwick
