// One ENEX file read as a stream of notes, one note in memory at a time.
#pragma once

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <memory>
#include <string>

#include "enex/note.h"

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
class TEnexNotes {
 public:
  // Opens the file; throws PlenwickError when it cannot be opened.
  explicit TEnexNotes(std::string filename);
  ~TEnexNotes();
  TEnexNotes(const TEnexNotes&) = delete;
  TEnexNotes& operator=(const TEnexNotes&) = delete;

  const std::string& Filename() const { return FFilename; }

  // The next note, or null at the end of the file. Releases the previous note.
  // Throws PlenwickError with the parse error message where the file stops being
  // well-formed (then Failed() is true and every later call returns null), or with the
  // note's own error when one note cannot be built (Failed() stays false and the next call
  // goes on with the following note).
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
};

}  // namespace plenwick
