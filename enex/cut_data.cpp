#include "enex/cut_data.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>

#include <sys/mman.h>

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

size_t SafeRun(const char* bytes, size_t size) {
  size_t i = 0;
  while (i < size && kSafe[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

}  // namespace

GrowingText::~GrowingText() {
  if (data_) munmap(data_, capacity_);
}

void GrowingText::Reserve(size_t size) {
  if (size <= capacity_) return;
  constexpr size_t kStep = 2 * 1024 * 1024;  // a huge page, where the kernel gives them
  const size_t capacity = (std::max(size, capacity_ + capacity_ / 2) + kStep - 1) / kStep * kStep;
  void* data = data_ ? mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                     : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
  if (data == MAP_FAILED) throw std::bad_alloc();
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

CutData::CutData(uint64_t nonce) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nonce));
  marker_prefix_ = std::string("~plenwick:") + hex + ":";
  anchors_.emplace_back(0, 0);
}

std::string CutData::Marker(uint64_t number) const {
  return marker_prefix_ + std::to_string(number) + "~";
}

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

void CutData::Follow(const char* bytes, size_t size, bool first, bool last, std::string& out) {
  if (first) {
    mode_ = Mode::kHead;
    head_.clear();
    text_.reset();
    pending_cr_ = false;
    breaks_ = 0;
    held_ = 0;
  }
  size_t i = 0;
  while (i < size) {
    if (mode_ == Mode::kHead) {
      const size_t room = kHeadBytes > head_.size() ? kHeadBytes - head_.size() : 0;
      const size_t run = SafeRun(bytes + i, std::min(size - i, room));
      AppendNormalized(bytes + i, run, head_);
      Literal(bytes + i, run, out);
      i += run;
      if (i < size && !kSafe[static_cast<unsigned char>(bytes[i])]) {
        mode_ = Mode::kAsIs;
      } else if (head_.size() >= kHeadBytes) {
        text_ = std::make_shared<GrowingText>();
        text_->append(head_);
        number_ = next_number_++;
        const std::string marker = Marker(number_);
        out += marker;
        Replaced(0, marker.size());
        mode_ = Mode::kAside;
      }
    } else if (mode_ == Mode::kAside) {
      const size_t run = SafeRun(bytes + i, size - i);
      // Each line break the parser would count reaches it as one LF.
      const size_t before = text_->size();
      AppendNormalized(bytes + i, run, *text_);
      const std::string_view text = text_->View();
      size_t emitted = 0;
      for (size_t at = before; at < text.size(); ++at) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!lf) {
          held_ += text.size() - at;
          break;
        }
        const size_t lf_at = static_cast<size_t>(static_cast<const char*>(lf) - text.data());
        held_ = 0;
        ++emitted;
        at = lf_at;
      }
      out.append(emitted, '\n');
      breaks_ += static_cast<int64_t>(emitted);
      Replaced(run, emitted);
      i += run;
      if (i < size) {  // something else than base64: the rest goes as it is
        EndAside(out);
        mode_ = Mode::kAsIs;
      }
    } else {
      Literal(bytes + i, size - i, out);
      i = size;
    }
  }
  if (last) {
    if (mode_ == Mode::kAside) EndAside(out);
    mode_ = Mode::kAsIs;
    text_.reset();
  }
}

void CutData::Finish(std::string& out) {
  if (mode_ == Mode::kAside) EndAside(out);
  mode_ = Mode::kAsIs;
  text_.reset();
}

void CutData::EndAside(std::string& out) {
  const size_t tail = std::min(held_, kMaxTail);
  out.append(text_->View().substr(text_->size() - tail));
  Replaced(0, tail);
  entries_[number_] = {std::move(text_), breaks_, tail};
  text_.reset();
}

int64_t CutData::SourceOffset(int64_t parser_offset) const {
  auto after = std::upper_bound(
      anchors_.begin(), anchors_.end(), parser_offset,
      [](int64_t offset, const std::pair<int64_t, int64_t>& anchor) { return offset < anchor.first; });
  const auto& anchor = *std::prev(after);  // the first anchor is at 0
  return anchor.second + (parser_offset - anchor.first);
}

void CutData::ForgetBefore(int64_t parser_offset) {
  while (anchors_.size() > 1 && anchors_[1].first <= parser_offset) anchors_.pop_front();
}

std::shared_ptr<const GrowingText> CutData::Take(std::string_view node_text, bool& plain) {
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
  if (node_text.size() - rest < breaks + entry.tail ||
      node_text.substr(rest, breaks).find_first_not_of('\n') != std::string_view::npos ||
      node_text.substr(rest + breaks, entry.tail) !=
          entry.text->View().substr(entry.text->size() - entry.tail)) {
    return nullptr;
  }
  rest += breaks + entry.tail;
  std::shared_ptr<const GrowingText> text = entry.text;
  entries_.erase(found);
  last_taken_ = std::max(last_taken_, number);
  plain = rest == node_text.size();
  if (plain) return text;
  auto joined = std::make_shared<GrowingText>();
  joined->append(text->View());
  joined->append(node_text.substr(rest));
  return joined;
}

void CutData::DropSkipped() {
  entries_.erase(entries_.begin(), entries_.lower_bound(last_taken_));
}

}  // namespace plenwick
