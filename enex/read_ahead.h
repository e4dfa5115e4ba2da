// Reads an ENEX file's notes on a second thread, a few notes ahead of their pages.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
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
    int64_t bytes = 0;  // of attachments
  };
  void Read();
  // With the mutex held: whether the reader may queue its note.
  bool HasRoom() const;
  // ... whether the caller may take one.
  bool CallerMayGo() const;

  TEnexNotes& document_;
  const int64_t large_note_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Small notes queue up to this many, and up to the attachment bytes of a large note, so
  // that the two threads do not wait for each other at every note.
  static constexpr size_t kMaxQueued = 8;
  static constexpr size_t kBatch = 4;
  std::deque<std::unique_ptr<Item>> ready_;  // read, not yet taken
  int64_t ready_bytes_ = 0;
  int64_t waiting_bytes_ = 0;  // of the note the reader holds back
  bool ended_ = false;         // the last item is queued
  std::unique_ptr<Item> current_;  // handed out
  bool large_out_ = false;         // a large note is queued or held by the caller
  bool reader_waits_ = false;
  bool caller_waits_ = false;
  bool stop_ = false;
  bool failed_ = false;
  bool done_ = false;  // the end or a fatal error was handed out
  std::thread thread_;
};

}  // namespace plenwick
