// The command-line front end: argument loop, usage, and the conversion of one ENEX file.
#pragma once

#include <string>

namespace plenwick {

// Exit codes of a run.
constexpr int kExitOk = 0;
constexpr int kExitFailures = 1;  // a page was not written or an ENEX file failed
constexpr int kExitNothingToDo = 400;
constexpr int kExitOutputFolderMissing = 440;

// Runs the argument loop over the parameters set with SetCommandLine and returns the exit
// code: 400 after the usage text when there is no file argument, 440 at the first output
// folder that does not exist, 1 when a page or file failed, else 0.
int RunCommandLine();

// Prints the banner and usage lines; waits for Enter when `wait` is set.
void ShowUsage(bool wait);

// Converts one ENEX file into pages in `output_folder`. Returns the number of pages
// written, or 500 plus that number when a page was not written or the file failed; sets
// `failed` in that case.
// With `read_ahead`, the next note is read on a second thread while the page of the
// current one is written; lines, names and pages are the same either way.
int ConvertEnexFile(const std::string& enex_filename, const std::string& output_folder,
                    bool& failed, bool read_ahead = true);

// `path` made absolute against the current folder, "." and ".." resolved by name only
// (links are not followed; wildcards stay as they are).
std::string ExpandFileName(const std::string& path);

// Writes `text` to standard output and flushes; throws PlenwickError when that fails.
void WriteOut(const std::string& text);
// WriteOut(text + line end).
void WriteLine(const std::string& text);

}  // namespace plenwick
