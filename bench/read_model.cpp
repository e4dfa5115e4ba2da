// Reads ENEX files through the document model and reports the throughput: every note is
// taken, its metadata read and its resources decoded and hashed.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "enex/document.h"

// Each file is timed on its own. A failing file sets exit status 1, still prints its partial
// counts, and the loop goes on to the next file.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_model FILE.enex...\n");
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    long notes = 0, resources = 0;
    long long decoded = 0;
    size_t checksum = 0;
    try {
      plenwick::TEnexNotes document(argv[i]);
      while (plenwick::TEnexNote* note = document.Next()) {
        ++notes;
        // The checksum takes a value from each accessor, so every read feeds the printed line.
        checksum += note->Title().size() + note->Tags().size();
        checksum += static_cast<size_t>(note->Created() != 0) + note->Content().size();
        for (const auto& resource : note->ResourceList()) {
          ++resources;
          decoded += resource->Size();
          checksum += static_cast<unsigned char>(resource->Hash()[0]);
        }
      }
    } catch (const std::exception& e) {
      std::printf("%s: error after %ld notes: %s\n", argv[i], notes, e.what());
      status = 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    // The error_code overload does not throw. The rate is the file size on disk over the time, not
    // the decoded bytes over the time.
    const double megabytes = static_cast<double>(std::filesystem::file_size(argv[i], ec)) / 1e6;
    std::printf(
        "%s: %ld notes, %ld resources, %.1f MB decoded, %.1f MB in %.2f s: %.0f MB/s"
        " (checksum %zu)\n",
        argv[i], notes, resources, static_cast<double>(decoded) / 1e6, megabytes, seconds,
        seconds > 0 ? megabytes / seconds : 0.0, checksum);
  }
  return status;
}
