// Reads an ENEX file's notes on a second thread, one note ahead of their pages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "enex/document.h"
#include "enex/xml.h"

namespace plenwick {

// The same notes, errors and order as TEnexNotes::Next(), but the next note is read,
// checked and decoded on a thread of its own while the caller writes the page of the
// current one. Each note handed out is a copy in a document of its own, so the reader
// can go on; it lives until the next call of Next(). A large note is not copied: it is
// lent, and the reader waits until the caller is done with it, so a large note is never
// held twice.
class NoteReadAhead {
 public:
  // Borrows `document`, which must outlive this object; it is read only by the thread.
  // Notes with more than `large_note_bytes` of attachments are lent, not copied.
  explicit NoteReadAhead(TEnexNotes& document, int64_t large_note_bytes = 16 * 1024 * 1024);
  ~NoteReadAhead();
  NoteReadAhead(const NoteReadAhead&) = delete;
  NoteReadAhead& operator=(const NoteReadAhead&) = delete;

  // As TEnexNotes::Next(): the next note or null at the end; throws PlenwickError with
  // the document's error, after which Failed() tells whether reading can go on.
  TEnexNote* Next();
  bool Failed() const { return failed_; }

 private:
  struct Item {
    XmlDocPtr doc;
    std::unique_ptr<TEnexNote> copy;
    TEnexNote* note = nullptr;  // the copy, or a large note lent by the document
    std::string error;
    bool has_error = false;
    bool failed = false;
    bool end = false;
    bool large = false;
  };
  void Read();

  TEnexNotes& document_;
  const int64_t large_note_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Item> ready_;    // read, not yet taken
  std::unique_ptr<Item> current_;  // handed out
  bool large_in_use_ = false;      // the caller holds a large note
  bool stop_ = false;
  bool failed_ = false;
  bool done_ = false;  // the end or a fatal error was handed out
  std::thread thread_;
};

}  // namespace plenwick
