/*
 * Sets the base64 text of attachments aside while the ENEX input streams to the XML parser.
 * CutData follows each data text: it passes the first kHeadBytes, and any text that is not plain
 * base64, through unchanged. For the rest it emits a numbered marker, then only the line breaks
 * and the last line the parser would have counted. The part set aside is either copied into a
 * GrowingText or, when it holds no CR, left in the file as a head and a FileRange. Its MD5 and
 * decoded size are computed as it passes or on DigestWorker's thread, and Take swaps a marker
 * found in a node's text back for its CutText.
 */
#include "enex/cut_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cerrno>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "common/base64.h"
#include "common/error.h"
#include "common/md5_id.h"

namespace plenwick {
namespace {

// Bytes that the parser takes into a text node unchanged, CR aside (it turns CR LF and a
// lone CR into LF), in every ASCII-compatible encoding: base64 letters and white space.
constexpr std::array<bool, 256> kSafe = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (unsigned char c : {'+', '/', '=', ' ', '\t', '\n', '\r'}) table[c] = true;
  return table;
}();

// A text's last line goes to the parser after the marker, so that an error right after
// the text shows its line as the file has it; a longer line shows only its end.
constexpr size_t kMaxTail = 4096;

// How many bytes from the start are safe. Every byte of an attachment passes here: 16 at
// a time where the processor has SSE2.
size_t SafeRun(const char* bytes, size_t size) {
  // The vector loop stops at the first unsafe byte of a block: ctz of the inverted mask is its
  // index. The byte loop handles the last, shorter block, or the whole text where SSE2 is absent.
  size_t i = 0;
#ifdef __SSE2__
  const auto in = [](__m128i v, char low, char high) {
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // Bytes of 0x80 and above are negative here, outside every range.
    __m128i safe = _mm_or_si128(in(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'), in(v, '0', '9'));
    safe = _mm_or_si128(safe, _mm_or_si128(is(v, '+'), is(v, '/')));
    safe = _mm_or_si128(safe, _mm_or_si128(is(v, '='), is(v, ' ')));
    safe = _mm_or_si128(safe, _mm_or_si128(is(v, '\n'), _mm_or_si128(is(v, '\r'), is(v, '\t'))));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(safe));
    if (mask != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~mask));
  }
#endif
  while (i < size && kSafe[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

}  // namespace

// Unmaps the whole capacity, the length with which the mapping was last made or remapped.
GrowingText::~GrowingText() {
  if (data_) munmap(data_, capacity_);
}

void GrowingText::Reserve(size_t size) {
  if (size <= capacity_) return;
  constexpr size_t kStep = 2 * 1024 * 1024;  // a huge page, where the kernel gives them
  // Grows by at least half the capacity, rounded up to 2 MiB. Appending 1 byte to a full 2 MiB
  // text asks for max(2 MiB + 1, 3 MiB) = 3 MiB, which rounds up to 4 MiB.
  const size_t capacity = (std::max(size, capacity_ + capacity_ / 2) + kStep - 1) / kStep * kStep;
  // MREMAP_MAYMOVE lets the kernel move the pages instead of copying the bytes; the first
  // reservation maps fresh anonymous memory.
  void* data = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                     : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
  // The huge-page advice is only a hint, and its result is ignored.
  madvise(data, capacity, MADV_HUGEPAGE);
  data_ = static_cast<char*>(data);
  capacity_ = capacity;
}

void GrowingText::append(std::string_view text) {
  Reserve(size_ + text.size());
  std::memcpy(data_ + size_, text.data(), text.size());
  size_ += text.size();
}

void GrowingText::append(size_t count, char c) {
  Reserve(size_ + count);
  std::memset(data_ + size_, c, count);
  size_ += count;
}

// InputFile owns the descriptor it was given and closes it.
InputFile::~InputFile() { close(fd_); }

// pread takes absolute offsets and leaves the descriptor's position alone, so the digest thread
// and the reader can share it. EINTR retries; end of file or an error stops the loop. `out` keeps
// only the bytes read, and the result tells whether all `size` of them arrived.
bool InputFile::ReadAt(int64_t offset, size_t size, std::string& out) const {
  const size_t old_size = out.size();
  out.resize(old_size + size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd_, out.data() + old_size + done, size - done,
                            static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(old_size + done);
  return done == size;
}

// A copied text needs no storage. A text in the file is its head followed by the range, both read
// into `storage`; the view points into `storage`, which must outlive it.
std::string_view CutText::View(std::string& storage) const {
  if (copy) return copy->View();
  storage = head;
  if (!range.file->ReadAt(range.offset, static_cast<size_t>(range.size), storage)) {
    throw PlenwickError("The ENEX file changed while it was read: an attachment is no longer there");
  }
  return storage;
}

// Works in 1 MiB parts, so memory does not grow with the attachment. A copy is sliced; a file
// range is read part by part after the head. The decoder gets every part in order, and Finish adds
// whatever it still holds.
Digest ComputeDigest(const CutText& text) {
  Base64Decoder decoder;
  Md5Stream md5;
  Digest digest;
  std::string bytes;
  const auto feed = [&](std::string_view part) {
    bytes.clear();
    decoder.Feed(part, bytes);
    md5.Update(bytes);
    digest.size += static_cast<int64_t>(bytes.size());
  };
  constexpr size_t kPart = 1 << 20;  // a part stays in the cache between decoding and hashing
  if (text.copy) {
    const std::string_view all = text.copy->View();
    for (size_t at = 0; at < all.size(); at += kPart) feed(all.substr(at, kPart));
  } else {
    feed(text.head);
    std::string part;
    for (int64_t at = 0; at < text.range.size; at += kPart) {
      part.clear();
      const auto size = static_cast<size_t>(std::min<int64_t>(kPart, text.range.size - at));
      if (!text.range.file->ReadAt(text.range.offset + at, size, part)) {
        throw PlenwickError("The ENEX file changed while it was read: an attachment is no longer there");
      }
      feed(part);
    }
  }
  bytes.clear();
  decoder.Finish(bytes);
  md5.Update(bytes);
  digest.size += static_cast<int64_t>(bytes.size());
  digest.hash = md5.FinishHex();
  return digest;
}

// thread_ is the last member, so the mutex, queue and flag exist before Run starts.
DigestWorker::DigestWorker() : thread_([this] { Run(); }) {}

// The worker stops after the job in progress. Jobs still queued are destroyed with their promises
// unset, so their futures report a broken promise.
DigestWorker::~DigestWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

// The future is attached before the job is queued, so `text->digest` is valid as soon as Submit
// returns; the promise moves into the queue.
void DigestWorker::Submit(const std::shared_ptr<CutText>& text) {
  Job job{text, {}};
  text->digest = job.digest.get_future().share();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void DigestWorker::Run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The lock is held only while a job is taken; digests are computed outside it, so Submit
      // never waits for one.
      changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A failed read or decode reaches the reader through the future instead of ending the thread.
    try {
      job.digest.set_value(ComputeDigest(*job.text));
    } catch (...) {
      job.digest.set_exception(std::current_exception());
    }
  }
}

// The nonce is written as 16 hex digits, so nonce 255 gives `~plenwick:00000000000000ff:`. The
// first anchor maps parser offset 0 to source offset 0.
CutData::CutData(uint64_t nonce, std::shared_ptr<const InputFile> file, int64_t file_shift,
                 DigestWorker* digests)
    : file_(std::move(file)), file_shift_(file_shift), digests_(digests) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nonce));
  marker_prefix_ = std::string("~plenwick:") + hex + ":";
  anchors_.emplace_back(0, 0);
}

// Marker 7 is the prefix, then `7`, then `~`; the closing tilde tells Take where the digits end.
std::string CutData::Marker(uint64_t number) const {
  return marker_prefix_ + std::to_string(number) + "~";
}

// An anchor is added only where the difference between the offsets changed since the last anchor,
// so a run of literal bytes adds at most one. With in_ 120, out_ 60 and a last anchor (0, 0), it
// records (60, 120).
void CutData::Passed(size_t size) {
  const auto& last = anchors_.back();
  if (last.second - last.first != in_ - out_) anchors_.emplace_back(out_, in_);
  in_ += static_cast<int64_t>(size);
  out_ += static_cast<int64_t>(size);
}

void CutData::Literal(const char* bytes, size_t size, std::string& out) {
  if (size == 0) return;
  Passed(size);
  out.append(bytes, size);
}

// Records no anchor; the next Passed notices the new difference.
void CutData::Replaced(size_t consumed, size_t emitted) {
  in_ += static_cast<int64_t>(consumed);
  out_ += static_cast<int64_t>(emitted);
}

template <typename Text>
void CutData::AppendNormalized(const char* bytes, size_t size, Text& text) {
  size_t i = 0;
  while (i < size) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (bytes[i] == '\n') {
        ++i;
        continue;
      }
    }
    const void* cr = std::memchr(bytes + i, '\r', size - i);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes) : size;
    text.append(std::string_view(bytes + i, end - i));
    i = end;
    if (i < size) {
      text.append(1, '\n');
      pending_cr_ = true;
      ++i;
    }
  }
}

void CutData::StartAside(std::string& out) {
  // The marker replaces no input bytes but adds bytes for the parser, hence Replaced(0, size). A
  // note's texts are hashed as they pass, head first, until the note has kDeferAfter bytes set
  // aside.
  number_ = next_number_++;
  const std::string marker = Marker(number_);
  out += marker;
  Replaced(0, marker.size());
  breaks_ = 0;
  tail_.clear();
  deferred_ = digests_ && note_aside_ >= kDeferAfter;
  if (!deferred_) {
    decoded_.clear();
    decoded_size_ = 0;
    Hash(head_);
  }
  // The head went to the parser as it was; a CR in it may pair with an LF after it.
  cr_last_ = pending_cr_;
  // A CR in the head makes the file's bytes differ from what the parser builds, and it could pair
  // with an LF in the range; such a text is copied instead.
  in_file_ = file_ && !head_cr_;
  if (in_file_) {
    // in_ already counts the head, which went through Literal, so the range starts at the first
    // byte after it.
    range_begin_ = in_ + file_shift_;
  } else {
    text_ = std::make_shared<GrowingText>();
    text_->append(head_);
  }
  mode_ = Mode::kAside;
}

// Switches a text from the file to a copy once a CR appears. The part already passed is read back
// from range_begin_ to the current input position and appended raw: those bytes held no CR. It
// runs before the current piece is appended, so that piece is normalised once.
void CutData::CopyFromFile() {
  text_ = std::make_shared<GrowingText>();
  text_->append(head_);
  std::string passed;
  if (!file_->ReadAt(range_begin_, static_cast<size_t>(in_ + file_shift_ - range_begin_), passed)) {
    throw PlenwickError("The ENEX file changed while it was read");
  }
  text_->append(passed);
  in_file_ = false;
}

// Handles one data text, chunk by chunk. kHead passes safe bytes through while filling head_,
// kAside replaces safe bytes by their line breaks, and kAsIs passes everything. `first` resets the
// text's state, `last` closes it, and a new `note` restarts the count that decides deferral.
void CutData::Follow(const char* bytes, size_t size, bool first, bool last, int64_t note,
                     std::string& out) {
  if (first) {
    if (note != note_) {
      note_ = note;
      note_aside_ = 0;
    }
    mode_ = Mode::kHead;
    head_.clear();
    head_cr_ = false;
    text_.reset();
    pending_cr_ = false;
  }
  size_t i = 0;
  while (i < size) {
    if (mode_ == Mode::kHead) {
      const size_t room = kHeadBytes > head_.size() ? kHeadBytes - head_.size() : 0;
      const size_t run = SafeRun(bytes + i, std::min(size - i, room));
      head_cr_ = head_cr_ || std::memchr(bytes + i, '\r', run) != nullptr;
      AppendNormalized(bytes + i, run, head_);
      Literal(bytes + i, run, out);
      i += run;
      // An unsafe byte in the head means the text is not plain base64, so the rest goes to the
      // parser as it is. A text shorter than kHeadBytes stays in kHead and is never set aside.
      if (i < size && !kSafe[static_cast<unsigned char>(bytes[i])]) {
        mode_ = Mode::kAsIs;
      } else if (head_.size() >= kHeadBytes) {
        StartAside(out);
      }
    } else if (mode_ == Mode::kAside) {
      const size_t run = SafeRun(bytes + i, size - i);
      const std::string_view piece(bytes + i, run);
      // Checked per piece before appending, so a CR anywhere after the head moves the text into
      // memory once.
      if (in_file_ && piece.find('\r') != std::string_view::npos) CopyFromFile();
      if (!in_file_) AppendNormalized(piece.data(), piece.size(), *text_);
      if (!deferred_) Hash(piece);
      note_aside_ += static_cast<int64_t>(run);
      // Each line break the parser would count reaches it as one LF (CR LF is one).
      size_t emitted = 0;
      size_t line_start = 0;
      if (in_file_) {  // no CR: count the LFs
        for (char c : piece) emitted += c == '\n';
        const void* lf = memrchr(piece.data(), '\n', piece.size());
        if (lf) {
          line_start = static_cast<size_t>(static_cast<const char*>(lf) - piece.data()) + 1;
          tail_.clear();
        }
      } else {
        for (size_t at = 0; at < piece.size(); ++at) {
          const char c = piece[at];
          if (c != '\n' && c != '\r') continue;
          // An LF right after a CR, in this piece or at the end of the last one, was counted with
          // the CR: `a\r\nb` counts one break, `a\r\rb` two.
          const bool pair = c == '\n' && (at > 0 ? piece[at - 1] == '\r' : cr_last_);
          if (!pair) ++emitted;
          line_start = at + 1;
          tail_.clear();
        }
      }
      if (!piece.empty()) cr_last_ = piece.back() == '\r';
      tail_.append(piece.substr(line_start));
      if (tail_.size() > kMaxTail) tail_.erase(0, tail_.size() - kMaxTail);
      // The parser gets one LF per line break, so its line count stays right while the base64
      // itself stays behind.
      out.append(emitted, '\n');
      breaks_ += static_cast<int64_t>(emitted);
      Replaced(run, emitted);
      i += run;
      if (i < size) {  // something else than base64: the rest goes as it is
        // The part set aside ends here. The unsafe byte and everything after it go through the
        // kAsIs branch on the next turn.
        EndAside(out);
        mode_ = Mode::kAsIs;
      }
    } else {
      Literal(bytes + i, size - i, out);
      i = size;
    }
  }
  if (last) {
    // Ending inside kAside emits the tail and records the entry; text_ is released in every mode.
    if (mode_ == Mode::kAside) EndAside(out);
    mode_ = Mode::kAsIs;
    text_.reset();
  }
}

// decoded_ is only scratch; the running size builds up in decoded_size_.
void CutData::Hash(std::string_view text) {
  decoded_.clear();
  decoder_.Feed(text, decoded_);
  md5_.Update(decoded_);
  decoded_size_ += static_cast<int64_t>(decoded_.size());
}

void CutData::Finish(std::string& out) {
  if (mode_ == Mode::kAside) EndAside(out);
  mode_ = Mode::kAsIs;
  text_.reset();
}

void CutData::EndAside(std::string& out) {
  // The tail follows the breaks, as the file had it. The entry keeps both, so that Take can check
  // the parser's node text against them.
  out.append(tail_);
  Replaced(0, tail_.size());
  auto text = std::make_shared<CutText>();
  if (in_file_) {
    text->head = head_;
    text->range = {file_, range_begin_, in_ + file_shift_ - range_begin_, breaks_ > 0};
  } else {
    text->copy = std::move(text_);
  }
  // Without deferral the digest is already complete; it is wrapped in a ready future, so readers
  // use the same path either way.
  if (deferred_) {
    digests_->Submit(text);
  } else {
    decoded_.clear();
    decoder_.Finish(decoded_);
    md5_.Update(decoded_);
    std::promise<Digest> digest;
    digest.set_value({md5_.FinishHex(), decoded_size_ + static_cast<int64_t>(decoded_.size())});
    text->digest = digest.get_future().share();
  }
  entries_[number_] = {std::move(text), breaks_, tail_};
  text_.reset();
  in_file_ = false;
}

// Finds the last anchor at or before the offset and adds the distance from it. With anchors (0, 0)
// and (60, 120), parser offset 75 maps to 120 + 15 = 135.
int64_t CutData::SourceOffset(int64_t parser_offset) const {
  auto after = std::upper_bound(
      anchors_.begin(), anchors_.end(), parser_offset,
      [](int64_t offset, const std::pair<int64_t, int64_t>& anchor) { return offset < anchor.first; });
  const auto& anchor = *std::prev(after);  // the first anchor is at 0
  return anchor.second + (parser_offset - anchor.first);
}

// Drops an anchor only when the next one also lies at or before `parser_offset`, so the anchor
// covering it stays.
void CutData::ForgetBefore(int64_t parser_offset) {
  while (anchors_.size() > 1 && anchors_[1].first <= parser_offset) anchors_.pop_front();
}

// Reads the marker's decimal number up to its `~`. It then checks that the node text continues
// with exactly the entry's line breaks and tail; any mismatch returns null and leaves the entry.
// Marker 3 with 2 breaks and tail `QQ==` needs `\n\nQQ==` right after the `~`.
std::shared_ptr<const CutText> CutData::Take(std::string_view node_text, bool& plain) {
  plain = false;
  const size_t at = node_text.find(marker_prefix_);
  if (at == std::string_view::npos) return nullptr;
  size_t digits_end = at + marker_prefix_.size();
  uint64_t number = 0;
  while (digits_end < node_text.size() && node_text[digits_end] >= '0' &&
         node_text[digits_end] <= '9') {
    number = number * 10 + static_cast<uint64_t>(node_text[digits_end++] - '0');
  }
  if (digits_end >= node_text.size() || node_text[digits_end] != '~') return nullptr;
  auto found = entries_.find(number);
  if (found == entries_.end()) return nullptr;
  const Entry& entry = found->second;
  // What follows the marker: its line breaks, the text's last line, then whatever went
  // to the parser as it was.
  size_t rest = digits_end + 1;
  const auto breaks = static_cast<size_t>(entry.breaks);
  if (node_text.size() - rest < breaks + entry.tail.size() ||
      node_text.substr(rest, breaks).find_first_not_of('\n') != std::string_view::npos ||
      node_text.substr(rest + breaks, entry.tail.size()) != entry.tail) {
    return nullptr;
  }
  rest += breaks + entry.tail.size();
  std::shared_ptr<const CutText> text = entry.text;
  // Erasing the entry makes each text taken once; last_taken_ keeps the highest number taken, for
  // DropSkipped.
  entries_.erase(found);
  last_taken_ = std::max(last_taken_, number);
  plain = rest == node_text.size();
  // Bytes after the tail reached the parser as they were. The result is then a copy of the text
  // set aside followed by those bytes, with no digest, and `plain` is false.
  if (plain) return text;
  auto copy = std::make_shared<GrowingText>();
  std::string storage;
  copy->append(text->View(storage));
  copy->append(node_text.substr(rest));
  auto joined = std::make_shared<CutText>();
  joined->copy = std::move(copy);
  return joined;
}

void CutData::DropSkipped() {
  // The last entry taken is already erased, so lower_bound removes exactly the unclaimed entries
  // numbered below it.
  entries_.erase(entries_.begin(), entries_.lower_bound(last_taken_));
}

}  // namespace plenwick
