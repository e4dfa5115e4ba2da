#include "enex/document.h"

#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/text.h"
#include "enex/cut_data.h"
#include "enex/markup_scanner.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

// Never read entities from disk or the network, never load or validate a DTD: only
// XML_PARSE_NONET (belt and braces) and XML_PARSE_HUGE, since attachments of hundreds of
// megabytes are single text nodes.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_HUGE;

// A broken note is mended in memory; one larger than this is reported instead.
constexpr int64_t kMaxMendBytes = int64_t{256} << 20;
constexpr size_t kScanBlock = 256 * 1024;

// The file as the reader's input. libxml2 2.9's push parser hands a CDATA section on in
// 300-byte pieces per call while rescanning all it holds for "]]>", so a CDATA section fed
// at the reader's pace costs time quadratic in its length (8 MB took 20 s). Inside a CDATA
// section the source therefore gives out less than the parser takes per call; elsewhere
// it reads in full blocks. Only the speed depends on this tracking, never the result; NUL
// bytes are passed over so that it also follows UTF-16.
class EnexFileSource {
 public:
  // Reads `prefix`, then the file from its current offset. Every byte goes through
  // `scanner` first; where it reaches a limit the input ends, and the parser reports the
  // document cut off there. With `cut_data`, the long attachment texts are set aside there
  // instead of going to the parser.
  EnexFileSource(int fd, const std::string& prefix, MarkupScanner* scanner, CutData* cut_data)
      : fd_(fd),
        buffer_(std::max(kBufferSize, prefix.size())),
        scanner_(scanner),
        cut_data_(cut_data) {
    std::memcpy(buffer_.data(), prefix.data(), prefix.size());
    end_ = prefix.size();
  }
  ~EnexFileSource() { close(fd_); }
  EnexFileSource(const EnexFileSource&) = delete;
  EnexFileSource& operator=(const EnexFileSource&) = delete;

  static int Read(void* context, char* buffer, int length) {
    // Nothing may unwind through the parser: a failure here (the file shrank under a text
    // being copied, no memory) is a read error to it.
    try {
      return static_cast<EnexFileSource*>(context)->ReadSome(buffer, length);
    } catch (const std::exception&) {
      return -1;
    }
  }
  static int Close(void* context) {
    std::unique_ptr<EnexFileSource> owned(static_cast<EnexFileSource*>(context));
    return 0;
  }

 private:
  // The reader asks for 4 KB at a time; larger reads of the file save system calls.
  static constexpr size_t kBufferSize = 256 * 1024;
  // Less than the 300 bytes the parser takes from a CDATA section per call.
  static constexpr size_t kCdataPiece = 256;
  static constexpr std::string_view kCdataOpen = "<![CDATA[";
  static constexpr std::string_view kCdataClose = "]]>";

  int ReadSome(char* out, int length) {
    while (pending_.empty()) {
      if (ended_) return 0;
      if (begin_ == end_) {
        ssize_t n;
        do {
          n = read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return -1;
        if (n == 0) {
          End();
          continue;
        }
        begin_ = 0;
        end_ = static_cast<size_t>(n);
      }
      TakeBuffered();
    }
    size_t size = std::min(pending_.size(), static_cast<size_t>(std::max(length, 0)));
    if (in_cdata_) size = std::min(size, kCdataPiece);
    size = Track(pending_.data(), size);
    std::memcpy(out, pending_.data(), size);
    pending_.remove_prefix(size);
    return static_cast<int>(size);
  }

  // Takes the buffered bytes through the scanner into what the parser gets: the bytes
  // themselves, or a copy with the data texts set aside.
  void TakeBuffered() {
    const char* data = buffer_.data() + begin_;
    size_t size = end_ - begin_;
    const int64_t start = scanner_->Offset();
    const size_t passed = scanner_->Feed(data, size);
    begin_ = end_;
    const bool stop = passed < size;
    size = passed;
    const auto& texts = scanner_->DataTexts();
    if (!cut_data_ || (texts.empty() && !stop)) {
      if (cut_data_) cut_data_->Passed(size);
      pending_ = std::string_view(data, size);
    } else {
      storage_.clear();
      size_t copied = 0;
      for (const MarkupScanner::DataText& text : texts) {
        const auto begin = static_cast<size_t>(std::clamp<int64_t>(text.begin - start, 0, size));
        const auto end = static_cast<size_t>(std::clamp<int64_t>(text.end - start, 0, size));
        if (begin > copied) {
          storage_.append(data + copied, begin - copied);
          cut_data_->Passed(begin - copied);
        }
        cut_data_->Follow(data + begin, end - begin, text.first, text.last, text.note, storage_);
        copied = std::max(copied, end);
      }
      if (size > copied) {
        storage_.append(data + copied, size - copied);
        cut_data_->Passed(size - copied);
      }
      pending_ = storage_;
    }
    if (stop) End();
  }

  // The input ends (at the file's end or a limit): whatever the parser still needs of a
  // data text follows what is pending.
  void End() {
    ended_ = true;
    if (!cut_data_) return;
    std::string rest;
    cut_data_->Finish(rest);
    if (rest.empty()) return;
    storage_ = std::string(pending_) + rest;
    pending_ = storage_;
  }

  // Follows CDATA openings and closings; returns how many bytes of `data` to hand out:
  // all of them, or up to the end of a CDATA opening.
  size_t Track(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const std::string_view pattern = in_cdata_ ? kCdataClose : kCdataOpen;
      if (matched_ == 0) {
        const void* hit = std::memchr(data + i, pattern[0], size - i);
        if (!hit) return size;
        i = static_cast<size_t>(static_cast<const char*>(hit) - data);
      }
      const char c = data[i];
      if (c == '\0') continue;
      if (c == pattern[matched_]) {
        if (++matched_ == pattern.size()) {
          matched_ = 0;
          in_cdata_ = !in_cdata_;
          if (in_cdata_) return i + 1;
        }
      } else if (in_cdata_ && c == ']') {
        matched_ = 2;  // "]]]>" still closes
      } else {
        matched_ = c == pattern[0] ? 1 : 0;
      }
    }
    return size;
  }

  int fd_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string storage_;
  std::string_view pending_;  // for the parser: a view of buffer_ or of storage_
  bool in_cdata_ = false;
  size_t matched_ = 0;
  MarkupScanner* scanner_;
  CutData* cut_data_;
  bool ended_ = false;
};

bool HasParserContext(const xmlError* error) {
  return error->ctxt && (error->domain == XML_FROM_PARSER || error->domain == XML_FROM_NAMESPACE ||
                         error->domain == XML_FROM_DTD);
}

// Whether `ctxt` is the reader's own parser, whose input is named after the file. An
// entity's text may be parsed from memory by a parser of its own, freed with the entity:
// its errors count, but neither it nor its elements may be kept.
bool IsReaderParser(const xmlParserCtxt* ctxt) {
  const xmlParserInput* input = ctxt->inputNr > 0 ? ctxt->inputTab[0] : ctxt->input;
  return input && input->filename;
}

// The start of the line the parser stood on when it raised `error`, from its decoded input
// (so UTF-16 and legacy encodings show as UTF-8). Empty when that part of the input is no
// longer buffered.
std::string CurrentLine(const xmlParserCtxt* ctxt) {
  const xmlParserInput* input = ctxt->input;
  if (!input || !input->base || !input->cur) return "";
  const xmlChar* end = input->end ? input->end : input->cur;
  const xmlChar* cur = std::min(input->cur, end);
  const xmlChar* begin = cur;
  while (begin > input->base && begin[-1] != '\n') --begin;
  if (begin == input->base && input->consumed > 0) return "";  // began before the buffer
  const xmlChar* stop = begin;
  while (stop < end && *stop != '\n' && stop - begin < 256) ++stop;
  std::string line(reinterpret_cast<const char*>(begin), static_cast<size_t>(stop - begin));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool IsNoteElement(const xmlNode* node) {
  return node && node->type == XML_ELEMENT_NODE && !(node->ns && node->ns->prefix) &&
         std::strcmp(reinterpret_cast<const char*>(node->name), "note") == 0;
}

size_t SkipXmlSpace(const std::string& text, size_t at) {
  while (at < text.size() &&
         (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
    ++at;
  }
  return at;
}

}  // namespace

void TEnexNotes::OnParserError(void* self, xmlError* error) {
  auto* notes = static_cast<TEnexNotes*>(self);
  if (!error || error->level < XML_ERR_ERROR) return;  // warnings change nothing
  if (!notes->fatal_error_.empty()) return;
  // Lines count from the start of the file, also in input read on from a later note.
  xmlError shifted = *error;
  shifted.line = static_cast<int>(error->line + notes->line_shift_);
  std::string message;
  if (HasParserContext(error) && IsReaderParser(static_cast<const xmlParserCtxt*>(error->ctxt))) {
    notes->parser_ctxt_ = error->ctxt;
    const auto* ctxt = static_cast<const xmlParserCtxt*>(error->ctxt);
    std::string line = CurrentLine(ctxt);
    // libxml2 reports a file cut off with elements still open as content after its end.
    std::string cut_off;
    if (error->code == XML_ERR_DOCUMENT_END && ctxt->nodeNr > 0) {
      const xmlNode* open = ctxt->nodeTab[ctxt->nodeNr - 1];
      cut_off = "The file ends inside element '" +
                std::string(reinterpret_cast<const char*>(open->name)) + "' of line " +
                std::to_string(open->line + notes->line_shift_);
      shifted.message = cut_off.data();
    }
    message =
        line.empty() && error->file
            ? FormatParseError(&shifted)
            : FormatParseErrorText(shifted.message ? shifted.message : "", shifted.line, line);
    const xmlParserInput* input = ctxt->inputNr > 0 ? ctxt->inputTab[0] : ctxt->input;
    if (error->level == XML_ERR_FATAL && notes->error_offset_ < 0 && input && input->base &&
        input->cur) {
      notes->error_offset_ = notes->cut_data_->SourceOffset(
          static_cast<int64_t>(input->consumed) + static_cast<int64_t>(input->cur - input->base));
      notes->error_line_ = input->line;
      notes->error_in_raw_input_ = input->buf && !input->buf->encoder;
      // The elements open at the fault; the parser may unwind them before it stops.
      notes->open_at_error_.assign(ctxt->nodeTab, ctxt->nodeTab + ctxt->nodeNr);
    }
  } else {
    message = FormatParseError(&shifted);
  }
  if (error->level == XML_ERR_FATAL) notes->fatal_error_ = message;
  if (notes->first_error_.empty()) notes->first_error_ = message;
}

TEnexNotes::TEnexNotes(std::string filename, EnexLimits limits, bool set_data_aside)
    : FFilename(std::move(filename)), limits_(limits), set_data_aside_(set_data_aside) {
  const int fd = open(FFilename.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const std::string reason = fd < 0 ? std::strerror(errno) : "Is a folder";
    if (fd >= 0) close(fd);
    throw PlenwickError("Cannot open \"" + FFilename + "\": " + reason);
  }
  const int raw_fd = open(FFilename.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw_fd >= 0) raw_file_ = std::make_shared<const InputFile>(raw_fd);
  // Attachment texts are left in a regular file and copied from it into the pages.
  if (S_ISREG(st.st_mode)) input_file_ = raw_file_;
  StartReader(fd, "");
}

void TEnexNotes::StartReader(int fd, const std::string& prefix) {
  reader_.reset();
  scanner_ = std::make_unique<MarkupScanner>(limits_);
  static const uint64_t nonce = (uint64_t{std::random_device()()} << 32) ^ std::random_device()();
  if (!digests_) digests_ = std::make_unique<DigestWorker>();
  cut_data_ = std::make_unique<CutData>(nonce, input_file_, stream_shift_, digests_.get());
  auto source = std::make_unique<EnexFileSource>(fd, prefix, scanner_.get(),
                                                 set_data_aside_ ? cut_data_.get() : nullptr);
  ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
  // The reader owns the source from here on and closes it, also when it fails.
  reader_.reset(xmlReaderForIO(&EnexFileSource::Read, &EnexFileSource::Close, source.release(),
                               FFilename.c_str(), nullptr, kReaderOptions));
  if (!reader_) {
    failed_ = true;
    throw PlenwickError("Cannot read \"" + FFilename + "\" as XML" +
                        (first_error_.empty() ? std::string() : ": " + first_error_));
  }
  xmlTextReaderSetStructuredErrorHandler(reader_.get(), &TEnexNotes::OnParserError, this);
}

TEnexNotes::~TEnexNotes() {
  // The note borrows nodes of the reader's tree: release it first.
  current_.reset();
  mended_.reset();
  {
    ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
    reader_.reset();
  }
}

void TEnexNotes::Fail() {
  failed_ = true;
  current_.reset();
  if (scanner_ && !scanner_->LimitReason().empty()) throw PlenwickError(FormatLimit());
  if (!fatal_error_.empty()) throw PlenwickError(fatal_error_);
  if (!first_error_.empty()) throw PlenwickError(first_error_);
  throw PlenwickError("Cannot read \"" + FFilename + "\" as XML");
}

TEnexNote* TEnexNotes::Finish(int read_result) {
  // Whatever follows the document element must still be well-formed.
  while (read_result == 1) read_result = xmlTextReaderRead(reader_.get());
  if (!fatal_error_.empty()) {
    salvaging_ = true;
    return nullptr;
  }
  finished_ = true;
  if (read_result < 0) Fail();
  return nullptr;
}

bool TEnexNotes::NoteComplete(const xmlNode* note) const {
  // Still among the open elements when the parser stopped: cut off.
  return std::find(open_at_error_.begin(), open_at_error_.end(), note) == open_at_error_.end();
}

TEnexNote* TEnexNotes::Hand(xmlNode* note) {
  // Marked before it is built, so that a note that fails to build is not offered again.
  note->_private = this;
  // Note starts the parser has passed are no longer needed to find a broken note's start,
  // nor are the offsets of the input before them.
  const int64_t parser_passed = xmlTextReaderByteConsumed(reader_.get());
  const int64_t passed = cut_data_->SourceOffset(parser_passed);
  cut_data_->ForgetBefore(parser_passed);
  auto& starts = scanner_->NoteStarts();
  while (starts.size() > 1 && starts[1].offset < passed) starts.pop_front();
  StripBlankTextNodes(note);
  current_ = std::make_unique<TEnexNote>(note, cut_data_.get());
  cut_data_->DropSkipped();
  return current_.get();
}

TEnexNote* TEnexNotes::NextFromReader() {
  xmlTextReader* reader = reader_.get();
  int result;
  if (!started_) {
    started_ = true;
    while ((result = xmlTextReaderRead(reader)) == 1 &&
           xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
    }
    if (result != 1) return Finish(result);
    // Into the document element's children (past it when it is empty).
    result = xmlTextReaderRead(reader);
  } else {
    result = xmlTextReaderNext(reader);  // past the previous note's subtree
  }

  for (; result == 1; result = xmlTextReaderNext(reader)) {
    if (xmlTextReaderDepth(reader) == 0) break;  // the document element has ended
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    const xmlChar* name = xmlTextReaderConstName(reader);
    if (!name || std::strcmp(reinterpret_cast<const char*>(name), "note") != 0) continue;
    xmlNode* note = xmlTextReaderExpand(reader);
    if (!fatal_error_.empty()) {
      // The note may still be whole (see NextSalvaged); reading on would free the part of
      // it that names it.
      salvaging_ = true;
      return nullptr;
    }
    if (!note) Fail();
    return Hand(note);
  }
  return Finish(result);
}

TEnexNote* TEnexNotes::NextSalvaged() {
  // The parser reads ahead of the reader, so the notes between the reader's position and
  // the fault are already in the tree, whole: they come out before the error.
  const auto* ctxt = static_cast<const xmlParserCtxt*>(parser_ctxt_);
  xmlNode* root = ctxt && ctxt->myDoc ? xmlDocGetRootElement(ctxt->myDoc) : nullptr;
  for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || child->_private == this ||
        (child->ns && child->ns->prefix) ||
        std::strcmp(reinterpret_cast<const char*>(child->name), "note") != 0) {
      continue;
    }
    if (!NoteComplete(child)) break;
    return Hand(child);
  }
  return Recover();
}

std::string TEnexNotes::FormatLimit() const {
  xmlError error{};
  error.message = const_cast<char*>(scanner_->LimitReason().c_str());
  error.file = const_cast<char*>(FFilename.c_str());
  error.line = static_cast<int>(scanner_->LimitLine() + line_shift_);
  return FormatParseError(&error);
}

TEnexNote* TEnexNotes::Recover() {
  const bool limit = !scanner_->LimitReason().empty();
  if (!limit && fatal_error_.empty()) Fail();
  if (subset_.empty()) subset_ = scanner_->InternalSubset();
  const std::string reason = limit ? FormatLimit() : fatal_error_;
  const int64_t at = limit ? scanner_->Offset() : error_offset_;

  // The note the fault lies in: the one still open at depth one, started before the fault.
  xmlNode* open_note =
      open_at_error_.size() >= 2 && IsNoteElement(open_at_error_[1]) ? open_at_error_[1] : nullptr;
  const MarkupScanner::NoteStart* start = nullptr;
  for (const auto& s : scanner_->NoteStarts()) {
    if (s.offset < at) start = &s;
  }
  if (!open_note) start = nullptr;
  std::string message = reason;
  if (open_note) {
    std::string title;
    xmlNode* title_node = nullptr;
    if (FindChildNode(open_note, "title", title_node) && NoteComplete(title_node)) {
      try {
        title = NodeText(title_node);
      } catch (const PlenwickError&) {
      }
    }
    const std::string name = !title.empty() ? "\"" + title + "\""
                             : start        ? "at line " + std::to_string(start->line + line_shift_)
                                     : "at line " + std::to_string(open_note->line + line_shift_);
    message = "Note " + name + " skipped: " + reason;
  }

  // Reading on needs offsets in the file: the parser's input must be its bytes as they are.
  if (!raw_file_ || scanner_->Utf16() || (!limit && !error_in_raw_input_) || at < 0) {
    failed_ = true;
    current_.reset();
    throw PlenwickError(message);
  }
  const int64_t from = start ? start->offset + stream_shift_ + 1 : at + stream_shift_;
  const int64_t from_line =
      (start ? start->line : (limit ? scanner_->LimitLine() : error_line_)) + line_shift_;
  int64_t next_line = 0;
  int64_t next = FindNoteStart(from, from_line, next_line);
  // A fault in what every restart repeats (a broken internal subset) would bring reading
  // back to the same note for ever.
  if (next >= 0 && next <= restarted_at_) next = -1;
  if (start && !limit) {
    if (TEnexNote* note = Mend(start->offset + stream_shift_, next)) {
      restart_at_ = next;
      restart_line_ = next_line;
      if (next < 0) finished_ = true;
      return note;
    }
  }
  // Nothing after the fault: the file's reading ends with it.
  restart_at_ = next;
  restart_line_ = next_line;
  if (next < 0) failed_ = true;
  current_.reset();
  throw PlenwickError(message);
}

int64_t TEnexNotes::FindNoteStart(int64_t from, int64_t line, int64_t& found_line) const {
  MarkupScanner scanner(EnexLimits{}, true);
  std::string block;
  for (int64_t offset = from;; offset += static_cast<int64_t>(block.size())) {
    block.clear();
    raw_file_->ReadAt(offset, kScanBlock, block);
    if (block.empty()) return -1;
    scanner.Feed(block.data(), block.size());
    if (!scanner.NoteStarts().empty()) {
      found_line = line + scanner.NoteStarts().front().line - 1;
      return from + scanner.NoteStarts().front().offset;
    }
  }
}

// Evernote writes a note's ENML into one CDATA section as it is, so an ENML text that holds
// a CDATA section of its own ends the section early, and what follows reads as markup.
// The text is still all there: from the section's start to the last "]]>" before
// "</content>". Written again with each inner "]]>" split across two sections, the note
// reads as the note service meant it; anything else about the note is left as it was, and
// a note that still does not read whole is reported instead.
TEnexNote* TEnexNotes::Mend(int64_t begin, int64_t end) {
  if (end < 0) {
    struct stat st;
    if (fstat(raw_file_->Fd(), &st) != 0) return nullptr;
    end = st.st_size;
  }
  std::string region;
  if (end - begin > kMaxMendBytes ||
      !raw_file_->ReadAt(begin, static_cast<size_t>(end - begin), region)) {
    return nullptr;
  }
  const size_t content = region.find("<content>");
  if (content == std::string::npos) return nullptr;
  size_t text = SkipXmlSpace(region, content + 9);
  if (region.compare(text, 9, "<![CDATA[") != 0) return nullptr;
  text += 9;
  const size_t first_close = region.find("]]>", text);
  size_t close = std::string::npos;
  for (size_t at = first_close; at != std::string::npos; at = region.find("]]>", at + 1)) {
    if (region.compare(SkipXmlSpace(region, at + 3), 10, "</content>") == 0) {
      close = at;
      break;
    }
  }
  if (close == std::string::npos || close == first_close) return nullptr;
  size_t note_end = region.find("</note>", close);
  if (note_end == std::string::npos) return nullptr;
  note_end += 7;

  std::string mended = subset_.empty() ? "" : "<!DOCTYPE en-export [" + subset_ + "]>";
  mended += "<en-export>" + region.substr(0, text);
  mended += ReplaceString(std::string_view(region).substr(text, close - text), "]]>",
                          "]]]]><![CDATA[>", true, true);
  mended += std::string_view(region).substr(close, note_end - close);
  mended += "</en-export>";
  MarkupScanner limits(limits_);
  if (limits.Feed(mended.data(), mended.size()) < mended.size()) return nullptr;

  int errors = 0;
  XmlDocPtr doc;
  {
    ScopedErrorHandler guard(&errors, [](void* count, xmlError* error) {
      if (error && error->level >= XML_ERR_ERROR) ++*static_cast<int*>(count);
    });
    doc.reset(xmlReadMemory(mended.data(), static_cast<int>(mended.size()), FFilename.c_str(),
                            nullptr, kReaderOptions));
  }
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (errors > 0 || !root) return nullptr;
  xmlNode* note = nullptr;
  for (xmlNode* child = root->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (note || !IsNoteElement(child)) return nullptr;
    note = child;
  }
  if (!note) return nullptr;
  mended_ = std::move(doc);
  note->_private = this;
  StripBlankTextNodes(note);
  current_ = std::make_unique<TEnexNote>(note);
  return current_.get();
}

void TEnexNotes::Restart() {
  const int64_t at = restart_at_;
  restart_at_ = -1;
  restarted_at_ = at;
  if (subset_.empty()) subset_ = scanner_->InternalSubset();
  // Declared entities stay declared for the notes read on.
  std::string prefix = subset_.empty() ? "" : "<!DOCTYPE en-export [" + subset_ + "]>";
  prefix += "<en-export>";
  const int fd = fcntl(raw_file_->Fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) {
    if (fd >= 0) close(fd);
    failed_ = true;
    throw PlenwickError("Cannot read \"" + FFilename + "\" on after its error");
  }
  stream_shift_ = at - static_cast<int64_t>(prefix.size());
  line_shift_ = restart_line_ - 1 - std::count(prefix.begin(), prefix.end(), '\n');
  parser_ctxt_ = nullptr;
  fatal_error_.clear();
  first_error_.clear();
  error_offset_ = -1;
  open_at_error_.clear();
  salvaging_ = false;
  started_ = false;
  StartReader(fd, prefix);
}

TEnexNote* TEnexNotes::Next() {
  current_.reset();
  mended_.reset();
  if (failed_) return nullptr;
  ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
  if (restart_at_ >= 0) Restart();
  if (finished_) return nullptr;
  if (!salvaging_) {
    if (TEnexNote* note = NextFromReader()) return note;
    if (!salvaging_) return nullptr;
  }
  return NextSalvaged();
}

}  // namespace plenwick
