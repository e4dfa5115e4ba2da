// plenwick: converts ENEX files into standalone HTML pages, one per note.
#include <malloc.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/front_end.h"
#include "common/error.h"
#include "common/switches.h"
#include "common/text.h"

namespace {

bool DebuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

// -h/--help and -V/--version are answered before anything else, up to a "--".
int AnsweredAtOnce(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      plenwick::ShowUsage(false);
      return 0;
    }
    if (std::strcmp(argv[i], "-V") == 0 || std::strcmp(argv[i], "--version") == 0) {
      plenwick::WriteLine(plenwick::ProgramInfo());
      return 0;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must fail the write, not kill the process silently.
  std::signal(SIGPIPE, SIG_IGN);
  // Every page builds and frees texts of megabytes; handing them back to the kernel and
  // faulting them in again for the next note cost more than the conversion itself.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  int exit_code = plenwick::kExitFailures;
  try {
    int answered = AnsweredAtOnce(argc, argv);
    if (answered >= 0) return answered;
    plenwick::SetCommandLine(argc, argv);
    exit_code = plenwick::RunCommandLine();
    if (DebuggerPresent()) {
      std::string line;
      std::getline(std::cin, line);
    }
  } catch (const plenwick::PlenwickError& e) {
    std::cout << plenwick::PlenwickError::kClassName << ": " << e.what() << std::endl;
    exit_code = plenwick::kExitFailures;
  } catch (const std::exception& e) {
    std::cout << "Exception: " << e.what() << std::endl;
    exit_code = plenwick::kExitFailures;
  }
  return exit_code;
}
