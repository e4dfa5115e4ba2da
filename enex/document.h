// One ENEX file read as a stream of notes, one note in memory at a time.
#pragma once

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enex/cut_data.h"
#include "enex/markup_scanner.h"
#include "enex/note.h"
#include "enex/xml.h"

namespace plenwick {

struct XmlReaderFree {
  void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
};
using XmlReaderPtr = std::unique_ptr<xmlTextReader, XmlReaderFree>;

// Reads the file with libxml2's streaming reader and hands out the `note` children of the
// document element in document order (nested or misnamed ones are ignored). Each note,
// with its decoded resources, lives until the next call of Next(); peak memory follows the
// largest note, not the file. No network access, no external entity, bounded expansion.
// Parse errors are collected, never printed.
//
// A file that is not well-formed loses only the notes that are broken: after a parse error
// (or a limit of EnexLimits reached) the whole notes before it come out, then Next() throws
// an error that names the broken note by its title (or its line) with the reason, and the
// following call reads on from the next note start after it. A note whose content section
// was ended early by a CDATA section inside it, as Evernote writes them, is mended when its
// text can be taken back exactly. Reading on needs the file's offsets: UTF-16 and legacy
// encodings stop at their first parse error.
class TEnexNotes {
 public:
  // Opens the file; throws PlenwickError when it cannot be opened. `limits` hold for every
  // note (a note that exceeds one is reported as broken).
  // `set_data_aside` (for comparisons): long attachment texts bypass the XML parser (see
  // CutData); the notes are the same either way.
  explicit TEnexNotes(std::string filename, EnexLimits limits = {}, bool set_data_aside = true);
  ~TEnexNotes();
  TEnexNotes(const TEnexNotes&) = delete;
  TEnexNotes& operator=(const TEnexNotes&) = delete;

  const std::string& Filename() const { return FFilename; }

  // The next note, or null at the end of the file. Releases the previous note.
  // Throws PlenwickError with the note's own error when one note cannot be built or is
  // broken (Failed() stays false and the next call goes on with the following note), or
  // with the parse error message where the file cannot be read on (then Failed() is true
  // and every later call returns null).
  TEnexNote* Next();
  bool Failed() const { return failed_; }

 private:
  static void OnParserError(void* self, xmlError* error);
  [[noreturn]] void Fail();
  TEnexNote* Finish(int read_result);
  TEnexNote* NextFromReader();
  TEnexNote* NextSalvaged();
  TEnexNote* Hand(xmlNode* note);
  bool NoteComplete(const xmlNode* note) const;
  void StartReader(int fd, const std::string& prefix);
  void Restart();
  // After the notes before a fault: the mended note, or throws the broken note's error.
  TEnexNote* Recover();
  TEnexNote* Mend(int64_t begin, int64_t end);
  int64_t FindNoteStart(int64_t from, int64_t line, int64_t& found_line) const;
  std::string FormatLimit() const;

  std::string FFilename;
  XmlReaderPtr reader_;
  std::unique_ptr<TEnexNote> current_;
  bool failed_ = false;
  bool started_ = false;
  bool finished_ = false;
  // After a parse error: the whole notes the parser read before it are handed out from
  // its tree, then the error is thrown.
  bool salvaging_ = false;
  std::string fatal_error_;      // the first fatal parse error, formatted
  std::string first_error_;      // the first error of any kind, formatted
  void* parser_ctxt_ = nullptr;  // the reader's parser, known from its first error

  // Reading on after an error.
  EnexLimits limits_;
  std::shared_ptr<const InputFile> raw_file_;  // the file, read again by offset
  std::unique_ptr<MarkupScanner> scanner_;  // of the reader's input
  bool set_data_aside_ = true;
  std::unique_ptr<CutData> cut_data_;       // of the reader's input
  std::shared_ptr<const InputFile> input_file_;  // the same where texts may be left in it
  std::unique_ptr<DigestWorker> digests_;
  std::string subset_;                      // the internal DTD subset, carried on
  int64_t stream_shift_ = 0;   // a file offset is an offset in the reader's input plus this
  int64_t line_shift_ = 0;     // the same for line numbers
  int64_t error_offset_ = -1;  // in the reader's input, where the first fatal error arose
  int error_line_ = 0;
  bool error_in_raw_input_ = false;
  std::vector<xmlNode*> open_at_error_;  // the parser read the bytes undecoded (UTF-8)
  int64_t restart_at_ = -1;              // the file offset to read on from at the next call
  int64_t restart_line_ = 0;
  int64_t restarted_at_ = -1;  // where reading last went on from
  XmlDocPtr mended_;           // holds the mended note
};

}  // namespace plenwick
