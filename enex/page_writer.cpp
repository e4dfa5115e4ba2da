// One note as one page: the base template with its ten placeholders filled, written so
// that a failed write never leaves a partial page or destroys the old one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "common/date_time.h"
#include "common/text.h"
#include "enex/body.h"
#include "enex/cut_data.h"
#include "enex/note.h"

namespace plenwick {

namespace {

constexpr std::string_view kTemplateName = "plenwick_base.html";

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Beside the executable; else where `cmake --install` puts it, relative to the
// executable's folder. The path beside the executable when neither exists.
std::string DefaultTemplatePath() {
  const std::string executable = ExecutablePath();
  const size_t slash = executable.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
  const std::string beside = folder + "/" + std::string(kTemplateName);
  if (IsExistingFile(beside)) return beside;
  const std::string installed = folder + "/../share/plenwick/" + std::string(kTemplateName);
  return IsExistingFile(installed) ? installed : beside;
}

// Quoted when it holds a character from 1 to 32, a double quote or a comma.
bool NeedsQuotes(std::string_view tag) {
  for (char c : tag) {
    const auto code = static_cast<unsigned char>(c);
    if ((code >= 1 && code <= 32) || c == '"' || c == ',') return true;
  }
  return false;
}

std::string CommaText(const std::vector<std::string>& tags) {
  if (tags.size() == 1 && tags[0].empty()) return "\"\"";
  std::string text;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) text += ',';
    if (!NeedsQuotes(tags[i])) {
      text += tags[i];
      continue;
    }
    text += '"';
    for (char c : tags[i]) {
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

// So that the JSON can stand in a single-quoted script string.
std::string EscapeJson(std::string_view json) {
  return ReplaceString(ReplaceString(json, "\\", "\\\\", true, true), "'", "\\'", true, true);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Gathers the small pieces of a page into large writes; large pieces (a body with
// embedded attachments) go to the file as they are.
class PageOutput {
 public:
  explicit PageOutput(int fd) : fd_(fd) { buffer_.reserve(kBufferSize); }
  void Write(std::string_view piece) {
    if (!ok_) return;
    if (buffer_.size() + piece.size() > kBufferSize) Flush();
    if (piece.size() >= kBufferSize) {
      ok_ = WriteAll(fd_, piece);
    } else {
      buffer_.append(piece);
    }
  }
  // Copies bytes of the ENEX file, in the kernel where it can.
  void Write(const FileRange& range) {
    Flush();
    off_t offset = static_cast<off_t>(range.offset);
    int64_t left = range.size;
    while (ok_ && left > 0) {
      const ssize_t n = copy_file_range(range.file->Fd(), &offset, fd_, nullptr,
                                        static_cast<size_t>(left), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      left -= n;
    }
    if (!ok_ || left == 0) return;
    // Not between these files (or the file shrank): through a buffer.
    std::string bytes;
    constexpr int64_t kPart = 1 << 20;
    while (ok_ && left > 0) {
      bytes.clear();
      const auto part = static_cast<size_t>(std::min(left, kPart));
      if (!range.file->ReadAt(offset, part, bytes)) {
        ok_ = false;
        break;
      }
      ok_ = WriteAll(fd_, bytes);
      offset += static_cast<off_t>(part);
      left -= static_cast<int64_t>(part);
    }
  }
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr size_t kBufferSize = 256 * 1024;
  void Flush() {
    if (ok_ && !buffer_.empty()) ok_ = WriteAll(fd_, buffer_);
    buffer_.clear();
  }
  int fd_;
  bool ok_ = true;
  std::string buffer_;
};

constexpr std::array<std::string_view, 10> kPlaceholders = {
    "%TITLE%",         "%CREATED%",      "%UPDATED%",         "%AUTOR%", "%TAGS%",
    "%PLENWICK_INFO%", "%PLENWICK_NAME%", "%PLENWICK_VERSION%", "%BODY%",  "%NOTEINFOJSON%"};

constexpr int kBodyIndex = 8;
constexpr int kJsonIndex = 9;
static_assert(kPlaceholders[kBodyIndex] == "%BODY%" && kPlaceholders[kJsonIndex] == "%NOTEINFOJSON%");

struct PageTemplate {
  std::string text;
  std::vector<TemplatePiece> pieces;  // views into `text`
};

// The template is read for every page, but checked and cut at its placeholders only when
// its bytes differ from the last page's: it is the same for every page of a run.
const PageTemplate* LoadTemplate(const std::string& path) {
  static PageTemplate cached;
  static bool valid = false;
  static std::string bytes;
  if (!ReadFileBytes(path, bytes)) return nullptr;
  if (!valid || bytes != cached.text) {
    valid = false;
    if (!IsValidUtf8(bytes)) return nullptr;
    cached.text = bytes;
    cached.pieces = SplitPlaceholders(cached.text, kPlaceholders);
    valid = true;
  }
  return &cached;
}

std::string RandomSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kDigits[generator() % 36];
  return suffix;
}

// Writes `bytes` into a new file beside `filename` and renames it over `filename`. A new
// page gets the mode of any new file (0666 less the umask, by the kernel); a page that
// is replaced keeps its mode, and one that may not be written is left alone, as
// overwriting it in place would. A link of the page's name is replaced by the page, never
// written through: a link left in the output folder (by a shared export, another
// program or another user) must not turn "/w" into a write anywhere else. False on any
// failure, with no file left behind.
bool WriteFileAtomically(const std::string& filename,
                         const std::function<void(PageOutput& out)>& produce) {
  const std::string& target = filename;
  struct stat st;
  const bool exists = lstat(target.c_str(), &st) == 0 && !S_ISLNK(st.st_mode);
  if (exists && (!S_ISREG(st.st_mode) || access(target.c_str(), W_OK) != 0)) return false;

  const size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + "/.plenwick-" + RandomSuffix() + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  PageOutput out(fd);
  produce(out);
  bool ok = out.Finish();
  if (ok && exists) ok = fchmod(fd, st.st_mode & 07777) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

}  // namespace

bool TEnexNote::SaveToFile(const std::string& filename) {
  if (!IsExistingFile(FBaseHtmlFilename)) FBaseHtmlFilename = DefaultTemplatePath();
  if (!IsExistingFile(FBaseHtmlFilename)) return false;
  const PageTemplate* base = LoadTemplate(FBaseHtmlFilename);
  if (base == nullptr) return false;

  // The values are computed in this order and put in one pass, never searched again for
  // placeholders. The texts from the note are escaped so that they cannot become markup;
  // the body is the note's own markup. All of them are computed before the page file is
  // touched.
  std::string values[kPlaceholders.size()] = {HtmlEscape(Title()),
                                              FormatDateTime(Created()),
                                              FormatDateTime(Updated()),
                                              HtmlEscape(Author()),
                                              HtmlEscape(CommaText(Tags())),
                                              ProgramInfo(),
                                              ProgramTitle(),
                                              GetVersionStr(" x64", "")};
  // The body stays in pieces: with embedded attachments it is most of the page.
  HtmlPieces body;
  if (prepared_body_ || prepared_error_) {
    const std::exception_ptr error = std::exchange(prepared_error_, nullptr);
    const std::shared_ptr<HtmlPieces> prepared = std::move(prepared_body_);
    if (error) std::rethrow_exception(error);
    body = std::move(*prepared);
  } else {
    ContentHtmlBody(body);
  }
  values[kBodyIndex] = "";
  values[kJsonIndex] = EscapeJson(GetAttributesJson());
  return WriteFileAtomically(filename, [&](PageOutput& out) {
    for (const TemplatePiece& piece : base->pieces) {
      if (piece.placeholder < 0) {
        out.Write(piece.text);
      } else if (piece.placeholder == kBodyIndex) {
        for (const HtmlPieces::Piece& body_piece : body.Pieces()) {
          if (body_piece.range) {
            out.Write(*body_piece.range);
          } else {
            out.Write(body_piece.text);
          }
        }
      } else {
        out.Write(values[piece.placeholder]);
      }
    }
  });
}

}  // namespace plenwick
