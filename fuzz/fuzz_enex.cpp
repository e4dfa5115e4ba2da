// Fuzzes a whole ENEX file through the streaming reader and the page generation (all but
// the file write): names, metadata, JSON and body of every note.
//
// The reader takes a file name, so the input goes to an anonymous in-memory file named
// through /proc/self/fd: nothing is left on disk, not even when the fuzzer dies on a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/date_time.h"
#include "common/error.h"
#include "enex/document.h"

namespace {

int InputFile() {
  static const int fd = memfd_create("plenwick-fuzz-enex", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

bool WriteInput(const uint8_t* data, size_t size) {
  const int fd = InputFile();
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ConvertNote(plenwick::TEnexNote& note) {
  (void)note.FilenameFromTitle();
  (void)note.FilenameFromTitleTrim();
  (void)note.Title();
  (void)note.Author();
  (void)note.Tags();
  (void)plenwick::FormatDateTime(note.Created());
  (void)plenwick::FormatDateTime(note.Updated());
  (void)note.GetAttributesJson();
  (void)note.ContentHtmlBody();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(InputFile());
  try {
    plenwick::TEnexNotes document(path);
    for (;;) {
      try {
        plenwick::TEnexNote* note = document.Next();
        if (note == nullptr) break;
        ConvertNote(*note);
      } catch (const plenwick::PlenwickError&) {
        if (document.Failed()) break;
      }
    }
  } catch (const plenwick::PlenwickError&) {
  }
  return 0;
}
