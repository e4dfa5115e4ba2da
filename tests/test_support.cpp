/*
 * Gives the tests temporary folders that are removed on destruction, whole-file reads and writes,
 * sorted folder listings, the source, corpus and binary locations, a way to run the built program
 * in a child process with its streams captured in files, and a billion-laughs document type. A
 * static initializer sets LC_ALL to C when the program loads, before any test runs. HaveCorpus
 * also reports false if that failed, so locale-sensitive corpus tests skip rather than compare
 * text written under another locale.
 */
#include "tests/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace plenwick::testing {

namespace {
// Size texts follow the user's locale; the tests expect the C locale's ",".
const bool kLocaleFixed = [] { return setenv("LC_ALL", "C", 1) == 0; }();
}  // namespace

// Returns false when the locale could not be set, as well as when the corpus path is missing or is
// not a folder.
bool HaveCorpus() {
  struct stat st;
  return kLocaleFixed && stat(CorpusDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR falls back to /tmp. mkdtemp replaces the XXXXXX in place, which is why the
  // writable buffer of templ is passed.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/plenwick-test-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Every filesystem error goes to ec, so the destructor never throws and stops descending once an
  // error occurs.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped so that chmod, which follows links, does not change folders outside the
    // tree.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  // The iterator visits only entries below the root, so the root is made writable separately.
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

// A missing or unreadable file yields an empty string rather than an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A folder that cannot be opened gives an empty list. Sorting makes the result independent of
// readdir's order.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string SourceDir() { return PLENWICK_SOURCE_DIR; }
std::string CorpusDir() {
  if (const char* dir = std::getenv("PLENWICK_CORPUS")) return dir;
  return SourceDir() + "/../shared/corpus/enex";
}
std::string PlenwickBinary() { return PLENWICK_BINARY; }


RunResult RunPlenwick(const std::vector<std::string>& args, const std::string& cwd) {
  TempDir capture;
  const std::string out_path = capture.File("out");
  const std::string err_path = capture.File("err");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Exit code 127 marks a failed chdir or exec in the child.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string binary = PlenwickBinary();
    argv.push_back(binary.data());
    // execv takes non-const char pointers, so the arguments are copied into strings that stay
    // alive until the exec.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  RunResult result;
  // A child killed by a signal is reported as 128 plus the signal number, for example 137 for
  // signal 9.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

std::string BillionLaughsDoctype(const std::string& name) {
  std::string doctype = "<!DOCTYPE en-export [\n<!ENTITY " + name + "0 \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    doctype += "<!ENTITY " + name + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doctype += "&" + name + std::to_string(i - 1) + ";";
    doctype += "\">\n";
  }
  return doctype + "]>\n";
}

}  // namespace plenwick::testing
