/*
 * Starts the platform's desktop opener as a child process with a plain argument vector, which
 * posix_spawnp finds through PATH. It either waits for the exit status itself or leaves that to a
 * detached thread.
 */
#include "common/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

// posix_spawnp takes the environment explicitly; passing environ gives the child the current one.
extern char** environ;

namespace plenwick {

namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Runs the opener with an argument vector (no shell) and waits for it.
bool RunOpener(const std::string& filename, const std::string& params) {
  std::vector<std::string> args = {kOpener, filename};
  // Extra parameters travel as one argument and are not split at spaces.
  if (!params.empty()) args.push_back(params);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, kOpener, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return false;
  // A child killed by a signal, or one exiting non-zero, counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ShellExecuteFile(const std::string& filename, const std::string& params, bool in_thread,
                      const std::string& verb) {
  (void)verb;  // the desktop opener knows only "open"
  if (!in_thread) return RunOpener(filename, params);
  // The lambda captures its own copies of the strings, so the thread does not depend on the
  // caller's arguments after return.
  std::thread([filename, params] { RunOpener(filename, params); }).detach();
  return true;
}

}  // namespace plenwick
