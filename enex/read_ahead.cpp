#include "enex/read_ahead.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/error.h"

namespace plenwick {

namespace {

int64_t AttachmentBytes(TEnexNote& note) {
  int64_t bytes = 0;
  for (const auto& resource : note.ResourceList()) bytes += resource->Size();
  return bytes;
}

}  // namespace

// libxml2 sets itself up lazily, which is not safe once two threads use it.
NoteReadAhead::NoteReadAhead(TEnexNotes& document, int64_t large_note_bytes)
    : document_(document),
      large_note_bytes_(large_note_bytes),
      thread_((xmlInitParser(), [this] { Read(); })) {}

NoteReadAhead::~NoteReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void NoteReadAhead::Read() {
  for (;;) {
    auto item = std::make_unique<Item>();
    try {
      TEnexNote* note = document_.Next();
      if (note == nullptr) {
        item->end = true;
      } else if (AttachmentBytes(*note) > large_note_bytes_) {
        item->note = note;
        item->large = true;
      } else {
        item->doc.reset(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* copy = item->doc ? xmlDocCopyNode(note->NoteNode(), item->doc.get(), 1) : nullptr;
        if (copy == nullptr) throw PlenwickError("Out of memory reading a note");
        xmlDocSetRootElement(item->doc.get(), copy);
        item->copy = std::make_unique<TEnexNote>(copy, *note);
        item->note = item->copy.get();
      }
    } catch (const PlenwickError& e) {
      item->error = e.what();
      item->has_error = true;
      item->failed = document_.Failed();
    } catch (const std::exception& e) {
      item->error = e.what();
      item->has_error = true;
      item->failed = true;
    }
    const bool last = item->end || item->failed;
    const bool lent = item->large;
    std::unique_lock lock(mutex_);
    const auto free_to_go = [this] { return stop_ || (!ready_ && !large_in_use_); };
    changed_.wait(lock, free_to_go);
    if (stop_) return;
    ready_ = std::move(item);
    changed_.notify_all();
    if (last) return;
    // The document frees a lent note when it reads on.
    if (lent) {
      changed_.wait(lock, free_to_go);
      if (stop_) return;
    }
  }
}

TEnexNote* NoteReadAhead::Next() {
  if (done_) return nullptr;
  std::unique_ptr<Item> previous;
  std::unique_lock lock(mutex_);
  previous = std::move(current_);
  large_in_use_ = false;
  changed_.notify_all();
  changed_.wait(lock, [this] { return ready_ != nullptr; });
  current_ = std::move(ready_);
  large_in_use_ = current_->large;
  changed_.notify_all();
  lock.unlock();
  previous.reset();  // outside the lock: freeing a large note takes a while

  done_ = current_->end || current_->failed;
  if (current_->has_error) {
    failed_ = current_->failed;
    throw PlenwickError(current_->error);
  }
  return current_->end ? nullptr : current_->note;
}

}  // namespace plenwick
