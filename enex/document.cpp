#include "enex/document.h"

#include <fcntl.h>
#include <libxml/parserInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "enex/xml.h"

namespace plenwick {
namespace {

// Never read entities from disk or the network, never load or validate a DTD: only
// XML_PARSE_NONET (belt and braces) and XML_PARSE_HUGE, since attachments of hundreds of
// megabytes are single text nodes.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_HUGE;

// The file as the reader's input. libxml2 2.9's push parser hands a CDATA section on in
// 300-byte pieces per call while rescanning all it holds for "]]>", so a CDATA section fed
// at the reader's pace costs time quadratic in its length (8 MB took 20 s). Inside a CDATA
// section the source therefore gives out less than the parser takes per call; elsewhere
// it reads in full blocks. Only the speed depends on this tracking, never the result; NUL
// bytes are passed over so that it also follows UTF-16.
class EnexFileSource {
 public:
  explicit EnexFileSource(int fd) : fd_(fd), buffer_(kBufferSize) {}
  ~EnexFileSource() { close(fd_); }
  EnexFileSource(const EnexFileSource&) = delete;
  EnexFileSource& operator=(const EnexFileSource&) = delete;

  static int Read(void* context, char* buffer, int length) {
    return static_cast<EnexFileSource*>(context)->ReadSome(buffer, length);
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
    if (begin_ == end_) {
      ssize_t n;
      do {
        n = read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n < 0 ? -1 : 0;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t size = std::min(end_ - begin_, static_cast<size_t>(std::max(length, 0)));
    if (in_cdata_) size = std::min(size, kCdataPiece);
    size = Track(buffer_.data() + begin_, size);
    std::memcpy(out, buffer_.data() + begin_, size);
    begin_ += size;
    return static_cast<int>(size);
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
  bool in_cdata_ = false;
  size_t matched_ = 0;
};

bool HasParserContext(const xmlError* error) {
  return error->ctxt && (error->domain == XML_FROM_PARSER || error->domain == XML_FROM_NAMESPACE ||
                         error->domain == XML_FROM_DTD);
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

}  // namespace

void TEnexNotes::OnParserError(void* self, xmlError* error) {
  auto* notes = static_cast<TEnexNotes*>(self);
  if (!error || error->level < XML_ERR_ERROR) return;  // warnings change nothing
  if (!notes->fatal_error_.empty()) return;
  std::string message;
  if (HasParserContext(error)) {
    notes->parser_ctxt_ = error->ctxt;
    std::string line = CurrentLine(static_cast<const xmlParserCtxt*>(error->ctxt));
    message = line.empty() && error->file
                  ? FormatParseError(error)
                  : FormatParseErrorText(error->message ? error->message : "", error->line, line);
  } else {
    message = FormatParseError(error);
  }
  if (error->level == XML_ERR_FATAL) notes->fatal_error_ = message;
  if (notes->first_error_.empty()) notes->first_error_ = message;
}

TEnexNotes::TEnexNotes(std::string filename) : FFilename(std::move(filename)) {
  const int fd = open(FFilename.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const std::string reason = fd < 0 ? std::strerror(errno) : "Is a folder";
    if (fd >= 0) close(fd);
    throw PlenwickError("Cannot open \"" + FFilename + "\": " + reason);
  }
  auto source = std::make_unique<EnexFileSource>(fd);
  ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
  // The reader owns the source from here on and closes it, also when it fails.
  reader_.reset(xmlReaderForIO(&EnexFileSource::Read, &EnexFileSource::Close, source.release(),
                               FFilename.c_str(), nullptr, kReaderOptions));
  if (!reader_) {
    throw PlenwickError("Cannot read \"" + FFilename + "\" as XML" +
                        (first_error_.empty() ? std::string() : ": " + first_error_));
  }
  xmlTextReaderSetStructuredErrorHandler(reader_.get(), &TEnexNotes::OnParserError, this);
}

TEnexNotes::~TEnexNotes() {
  // The note borrows nodes of the reader's tree: release it first.
  current_.reset();
  ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
  reader_.reset();
}

void TEnexNotes::Fail() {
  failed_ = true;
  current_.reset();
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
  const auto* ctxt = static_cast<const xmlParserCtxt*>(parser_ctxt_);
  // Still among the open elements when the parser stopped: cut off.
  for (int i = 0; i < ctxt->nodeNr; ++i) {
    if (ctxt->nodeTab[i] == note) return false;
  }
  return true;
}

TEnexNote* TEnexNotes::Hand(xmlNode* note) {
  // Marked before it is built, so that a note that fails to build is not offered again.
  note->_private = this;
  StripBlankTextNodes(note);
  current_ = std::make_unique<TEnexNote>(note);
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
    if (!fatal_error_.empty()) break;  // the note may still be whole: see NextSalvaged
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
  Fail();
}

TEnexNote* TEnexNotes::Next() {
  current_.reset();
  if (failed_ || finished_) return nullptr;
  ScopedErrorHandler guard(this, &TEnexNotes::OnParserError);
  if (!salvaging_) {
    if (TEnexNote* note = NextFromReader()) return note;
    if (!salvaging_) return nullptr;
  }
  return NextSalvaged();
}

}  // namespace plenwick
