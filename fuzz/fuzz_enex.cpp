// Fuzzes a whole ENEX file through the streaming reader and the page generation (all but
// the file write): names, JSON and body of every note.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "enex/document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/dev/shm/plenwick-fuzz-" + std::to_string(getpid()) + ".enex";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  try {
    plenwick::TEnexNotes document(path);
    for (;;) {
      try {
        plenwick::TEnexNote* note = document.Next();
        if (note == nullptr) break;
        (void)note->FilenameFromTitle();
        (void)note->FilenameFromTitleTrim();
        (void)note->GetAttributesJson();
        (void)note->ContentHtmlBody();
      } catch (const plenwick::PlenwickError&) {
        if (document.Failed()) break;
      }
    }
  } catch (const plenwick::PlenwickError&) {
  }
  return 0;
}
