#include "enex/read_ahead.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/error.h"

namespace plenwick {

namespace {

// Notes above this many bytes of attachments are not read ahead of each other.
constexpr int64_t kLargeNote = 16 * 1024 * 1024;

bool IsLarge(TEnexNote& note) {
  int64_t bytes = 0;
  for (const auto& resource : note.ResourceList()) bytes += resource->Size();
  return bytes > kLargeNote;
}

}  // namespace

// libxml2 sets itself up lazily, which is not safe once two threads use it.
NoteReadAhead::NoteReadAhead(TEnexNotes& document)
    : document_(document), thread_((xmlInitParser(), [this] { Read(); })) {}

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
      } else {
        item->doc.reset(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* copy = xmlDocCopyNode(note->NoteNode(), item->doc.get(), 1);
        if (!item->doc || copy == nullptr) throw PlenwickError("Out of memory reading a note");
        xmlDocSetRootElement(item->doc.get(), copy);
        item->note = std::make_unique<TEnexNote>(copy, *note);
        item->large = IsLarge(*item->note);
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
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || (!ready_ && !large_in_use_); });
    if (stop_) return;
    ready_ = std::move(item);
    changed_.notify_all();
    if (last) return;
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
  return current_->end ? nullptr : current_->note.get();
}

}  // namespace plenwick
