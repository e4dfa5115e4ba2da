// Attachment data kept out of the XML parser. The base64 text of attachments is most of an
// ENEX file, and the parser would copy it three times, check it character by character and
// grow its text node by reallocation. The reader's input source sets such text aside as it
// reads, and the parser gets a marker and the text's line breaks in its place; the
// resource takes the text back by its marker. Where the file holds the text as the parser
// would give it (no CR), the text stays in the file: it is decoded and hashed as it passes,
// and the page copies it from the file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "common/md5_id.h"


namespace plenwick {

// A text that grows without copying what it holds: its pages are moved by the kernel. An
// attachment text of hundreds of megabytes would otherwise be copied at every doubling.
class GrowingText {
 public:
  GrowingText() = default;
  ~GrowingText();
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  // Throws std::bad_alloc when the memory is not there.
  void append(std::string_view text);
  void append(size_t count, char c);
  std::string_view View() const { return {data_, size_}; }
  size_t size() const { return size_; }

 private:
  void Reserve(size_t size);
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// The ENEX file, read again by offset for the texts left in it.
class InputFile {
 public:
  explicit InputFile(int fd) : fd_(fd) {}
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int Fd() const { return fd_; }
  // Appends `size` bytes from `offset` to `out`; false when the file no longer holds them.
  bool ReadAt(int64_t offset, size_t size, std::string& out) const;

 private:
  int fd_;
};

// Bytes of the ENEX file that are part of an attachment's text as they stand.
struct FileRange {
  std::shared_ptr<const InputFile> file;
  int64_t offset = 0;
  int64_t size = 0;
  bool line_breaks = false;  // it holds an LF
};

struct Digest {
  std::string hash;  // MD5 of the decoded bytes
  int64_t size = 0;  // decoded bytes
};

// An attachment text that the reader set aside: a copy, or its head and a range of the
// file; and the digest of its decoded bytes, computed on another thread while reading
// goes on.
struct CutText {
  std::shared_ptr<const GrowingText> copy;  // the whole text, when it was copied
  std::string head;                         // else the text before `range`
  FileRange range;
  std::shared_future<Digest> digest;  // not valid() when it was not asked for

  // The whole text: a view of the copy, or of `storage` filled from the file. Throws
  // PlenwickError when the file no longer holds it.
  std::string_view View(std::string& storage) const;
};

// The digests of texts set aside, computed one after the other on a thread of their own.
class DigestWorker {
 public:
  DigestWorker();
  ~DigestWorker();
  DigestWorker(const DigestWorker&) = delete;
  DigestWorker& operator=(const DigestWorker&) = delete;
  // Sets text->digest, to be computed; `text` must not change afterwards.
  void Submit(const std::shared_ptr<CutText>& text);

 private:
  struct Job {
    std::shared_ptr<const CutText> text;
    std::promise<Digest> digest;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// Decodes and hashes `text` (reading the file where it lies there).
Digest ComputeDigest(const CutText& text);

class CutData {
 public:
  // `nonce` makes the markers of this reading unguessable to the file. With `file` (a
  // regular file; else every text is copied), a byte at offset x of the source's input
  // lies at x + `file_shift` in it.
  // The digests go to `digests` (null: computed at once).
  CutData(uint64_t nonce, std::shared_ptr<const InputFile> file, int64_t file_shift,
          DigestWorker* digests = nullptr);

  // The input source's side. Every byte the source takes from the file goes through
  // Passed (handed to the parser as it is, by the caller) or Follow (a stretch of a data
  // text, see MarkupScanner::DataText).
  void Passed(size_t size);
  // Appends what the parser gets for `size` bytes of a data text to `out`. The text is
  // set aside only where it holds nothing but base64 letters and white space, and only
  // past its first kHeadBytes: whatever else it holds reaches the parser as it is.
  // `note` tells the texts of one note from those of the next.
  void Follow(const char* bytes, size_t size, bool first, bool last, int64_t note,
              std::string& out);
  // The input ends inside a data text: appends what the parser still needs.
  void Finish(std::string& out);

  // The offset in the source's input of `parser_offset`, an offset in what the parser
  // got; the parser's errors never lie in a text set aside.
  int64_t SourceOffset(int64_t parser_offset) const;
  // Offsets before `parser_offset` are no longer asked for.
  void ForgetBefore(int64_t parser_offset);

  // The resources' side: the text of a `data` element as the parser would have built it
  // from the file, for `node_text`, the text it built; null when `node_text` holds no
  // marker of this reading. Each text is taken once. `plain` tells whether it holds only
  // base64 letters and white space.
  std::shared_ptr<const CutText> Take(std::string_view node_text, bool& plain);
  // Frees the texts set aside before the last one taken: their notes were skipped.
  void DropSkipped();

  // Data texts shorter than this reach the parser as they are.
  static constexpr size_t kHeadBytes = 8 * 1024;
  // The texts of a note are hashed as they pass until it has this many bytes set aside;
  // then on the digest thread. Reading a large note leaves a core idle that would
  // otherwise write the pages of earlier notes.
  static constexpr int64_t kDeferAfter = 8 * 1024 * 1024;

 private:
  enum class Mode { kHead, kAside, kAsIs };
  struct Entry {
    std::shared_ptr<const CutText> text;
    int64_t breaks;    // line breaks the parser got for the part set aside
    std::string tail;  // the text's last line as the parser got it after them
  };

  std::string Marker(uint64_t number) const;
  void Literal(const char* bytes, size_t size, std::string& out);
  void Replaced(size_t consumed, size_t emitted);
  template <typename Text>
  void AppendNormalized(const char* bytes, size_t size, Text& text);
  void StartAside(std::string& out);
  void Hash(std::string_view text);
  void EndAside(std::string& out);
  void CopyFromFile();

  std::string marker_prefix_;
  int64_t in_ = 0;   // bytes of the source's input so far
  int64_t out_ = 0;  // bytes handed to the parser so far
  std::deque<std::pair<int64_t, int64_t>> anchors_;  // (parser offset, source offset)

  // The data text being read.
  Mode mode_ = Mode::kAsIs;
  std::string head_;         // the text up to kHeadBytes
  bool head_cr_ = false;     // the file's head held a CR
  bool in_file_ = false;     // the part set aside is left in the file from range_begin_
  int64_t range_begin_ = 0;
  std::shared_ptr<GrowingText> text_;  // else the whole text
  bool pending_cr_ = false;  // the last byte was a CR: an LF right after it adds nothing
  bool cr_last_ = false;     // the same, for counting the line breaks of the part set aside
  int64_t breaks_ = 0;
  std::string tail_;  // the bytes since the last line break, at most kMaxTail of them
  uint64_t number_ = 0;
  bool deferred_ = false;  // its digest is left to the digest thread
  Base64Decoder decoder_;
  Md5Stream md5_;
  std::string decoded_;
  int64_t decoded_size_ = 0;
  int64_t note_ = -1;
  int64_t note_aside_ = 0;  // bytes of the note set aside so far

  std::shared_ptr<const InputFile> file_;
  int64_t file_shift_ = 0;
  DigestWorker* digests_;

  uint64_t next_number_ = 0;
  uint64_t last_taken_ = 0;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace plenwick
