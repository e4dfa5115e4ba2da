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
      } else if ((item->bytes = AttachmentBytes(*note)) > large_note_bytes_) {
        item->note = note;
        item->large = true;
      } else {
        item->doc.reset(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* copy = item->doc ? xmlDocCopyNode(note->NoteNode(), item->doc.get(), 1) : nullptr;
        if (copy == nullptr) throw PlenwickError("Out of memory reading a note");
        xmlDocSetRootElement(item->doc.get(), copy);
        item->copy = std::make_unique<TEnexNote>(copy, *note);
        item->note = item->copy.get();
        // Notes waiting for their pages: this thread is ahead and renders the body too.
        bool ahead;
        {
          std::lock_guard lock(mutex_);
          ahead = !ready_.empty() && !caller_waits_;
        }
        if (ahead) item->note->PrepareBody();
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
    waiting_bytes_ = item->large ? 0 : item->bytes;
    if (!HasRoom()) {
      // Full: the caller drains the queue to half before this thread is woken again. A
      // caller waiting for a batch goes on with what is there.
      reader_waits_ = true;
      if (caller_waits_) changed_.notify_all();
      changed_.wait(lock, [this] { return stop_ || HasRoom(); });
      reader_waits_ = false;
      if (stop_) return;
    }
    large_out_ = large_out_ || item->large;
    ready_bytes_ += waiting_bytes_;
    waiting_bytes_ = 0;
    ended_ = last;
    ready_.push_back(std::move(item));
    if (caller_waits_ && CallerMayGo()) changed_.notify_all();
    if (last) return;
    // The document frees a lent note when it reads on: nothing is read while one is out.
    if (large_out_) {
      reader_waits_ = true;
      changed_.wait(lock, [this] { return stop_ || !large_out_; });
      reader_waits_ = false;
      if (stop_) return;
    }
  }
}

bool NoteReadAhead::HasRoom() const {
  const size_t limit = reader_waits_ ? kMaxQueued / 2 : kMaxQueued - 1;
  return ready_.empty() ||
         (ready_.size() <= limit && ready_bytes_ + waiting_bytes_ <= large_note_bytes_);
}

bool NoteReadAhead::CallerMayGo() const {
  // Notes are taken in batches, so that the threads do not wake each other at every note.
  return ready_.size() >= kBatch ||
         (!ready_.empty() && (ended_ || large_out_ || reader_waits_));
}

TEnexNote* NoteReadAhead::Next() {
  if (done_) return nullptr;
  std::unique_ptr<Item> previous;
  std::unique_lock lock(mutex_);
  previous = std::move(current_);
  if (previous && previous->large) {
    large_out_ = false;
    if (reader_waits_) changed_.notify_all();
  }
  if (ready_.empty() || !CallerMayGo()) {
    caller_waits_ = true;
    changed_.wait(lock, [this] { return CallerMayGo(); });
    caller_waits_ = false;
  }
  current_ = std::move(ready_.front());
  ready_.pop_front();
  if (!current_->large) ready_bytes_ -= current_->bytes;
  // Only a thread that sleeps is woken: a wake-up per note is a system call per note.
  if (reader_waits_ && HasRoom()) changed_.notify_all();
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
