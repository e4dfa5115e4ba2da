/*
 * Drives the command line: it collects the file arguments, makes each one absolute, checks its
 * output folder and hands every file that TFindFirst finds with an .enex extension to
 * ConvertEnexFile. ConvertEnexFile pulls notes one at a time from TEnexNotes, optionally through
 * NoteReadAhead, picks a page name and saves each page, printing one line per note. Errors are
 * contained at three levels (one unreadable note, one page, or the whole file), and each sets the
 * shared `failed` flag that RunCommandLine turns into the exit code. WriteOut flushes after every
 * write, so progress lines appear at once and a broken standard output raises PlenwickError.
 */
#include "app/front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/error.h"
#include "common/file_finder.h"
#include "common/shell_open.h"
#include "common/switches.h"
#include "common/text.h"
#include "enex/document.h"
#include "enex/read_ahead.h"

namespace plenwick {

namespace {

constexpr char kPathDelimiter = '/';
constexpr const char* kLineEnd = "\n";
// Added once to the page count at the first failure: three pages written and then one failure give
// 503, and later failures leave the 500 part alone.
constexpr int kFailedOutcome = 500;

bool IsFolder(const std::string& path) {
  struct stat st;
  // The empty check keeps "" from being handed to stat.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string WithTrailingDelimiter(std::string path) {
  // "/out" becomes "/out/", "/out/" stays as it is, and "" becomes "/".
  if (path.empty() || path.back() != kPathDelimiter) path += kPathDelimiter;
  return path;
}

bool HasEnexExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  // The extension runs from the last dot, so "a.enex.bak" is rejected; only ASCII capitals are
  // folded, so ".ENEX" and ".Enex" match.
  std::string ext = name.substr(dot);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return ext == ".enex";
}

// Finds the first free page name: `first_name`, then with "-2", "-3", ... before its
// extension. `next_number` remembers per first name where the last search ended, so a
// run of equal titles does not test every taken name again; names are only ever taken by
// files appearing, so the remembered numbers below it are still taken.
std::string FreePageName(const std::string& folder, const std::string& first_name,
                         std::unordered_map<std::string, int>& next_number) {
  if (!Exists(folder + first_name)) return first_name;
  size_t dot = first_name.rfind('.');
  std::string stem = dot == std::string::npos ? first_name : first_name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : first_name.substr(dot);
  // A reference into the map, so the number it reaches is kept for the next call with the same
  // first name.
  int& number = next_number.try_emplace(first_name, 2).first->second;
  // With "Trip.html" and "Trip-2.html" taken, number goes 2 → 3 and "Trip-3.html" is returned with
  // number left at 3; once that page is written, the next equal title tests 3 again, finds it
  // taken and moves on to 4.
  for (;; ++number) {
    std::string candidate = stem + "-" + std::to_string(number) + ext;
    if (!Exists(folder + candidate)) return candidate;
  }
}

}  // namespace

void WriteOut(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
      std::fflush(stdout) != 0) {
    throw PlenwickError("Cannot write to standard output");
  }
}

void WriteLine(const std::string& text) { WriteOut(text + kLineEnd); }

std::string ExpandFileName(const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    // The error_code form does not throw; if the current folder cannot be read, cwd is empty and
    // the path stays relative.
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    p = cwd / p;
  }
  return p.lexically_normal().string();
}

void ShowUsage(bool wait) {
  WriteLine(ProgramInfo());
  WriteLine("");
  WriteLine("plenwick.exe [/j] [/w] [/d=outputDir] target.enex [target2.enex]+");
  WriteLine("  /d : output Directory");
  WriteLine("  /w : overWrite output file");
  WriteLine("  /j : convert file name from title to Japanese width characters");
  WriteLine("  /o : Open html file");
  WriteLine("");
  if (wait) {
    std::string line;
    std::getline(std::cin, line);
  }
}

int ConvertEnexFile(const std::string& enex_filename, const std::string& output_folder,
                    bool& failed, bool read_ahead) {
  // The switches are read once per file, not once per note.
  const bool full_width = HasSwitch("/j");
  const bool overwrite = HasSwitch("/w");
  WriteLine("enex: " + enex_filename);
  std::string shown = output_folder;
  // The trailing delimiter is dropped only for the printed line.
  if (!shown.empty() && shown.back() == kPathDelimiter) shown.pop_back();
  WriteLine("html: " + shown);

  int outcome = 0;
  auto fail = [&] {
    failed = true;
    if (outcome < kFailedOutcome) outcome += kFailedOutcome;
  };
  try {
    TEnexNotes document(enex_filename);
    std::unique_ptr<NoteReadAhead> ahead;
    if (read_ahead) ahead = std::make_unique<NoteReadAhead>(document);
    const auto next = [&]() { return ahead ? ahead->Next() : document.Next(); };
    const auto broken = [&]() { return ahead ? ahead->Failed() : document.Failed(); };
    const std::string folder = WithTrailingDelimiter(output_folder);
    std::unordered_map<std::string, int> next_number;
    for (;;) {
      TEnexNote* note = nullptr;
      try {
        note = next();
      } catch (const PlenwickError& e) {
        // A broken reader can yield no further notes, so the error is rethrown to the outer
        // handler, which ends this file; otherwise `continue` moves on to the next note.
        if (broken()) throw;
        // One note that cannot be read loses only itself.
        WriteLine(std::string("   error: ") + e.what());
        fail();
        continue;
      }
      // A null note marks the end of the file.
      if (note == nullptr) break;
      bool line_open = false;
      try {
        std::string page_name =
            (full_width ? note->FilenameFromTitle() : note->FilenameFromTitleTrim()) + ".html";
        // With /w, the title-derived name is kept and an existing file of that name is
        // overwritten.
        if (!overwrite) page_name = FreePageName(folder, page_name, next_number);
        WriteOut("   " + page_name);
        // Marks that the page name is printed without a line end, so an error from here on
        // continues that line instead of starting a new indented one.
        line_open = true;
        const std::string page_path = folder + page_name;
        if (note->SaveToFile(page_path)) {
          ++outcome;
          if (HasSwitch("/o")) ShellExecuteFile(page_path, "", true, "open");
        } else {
          WriteOut(" ...ERROR.");
          fail();
        }
        WriteLine("");
      } catch (const PlenwickError& e) {
        // The error continues the note's line; the file's later notes still convert.
        WriteLine(std::string(line_open ? "" : "   ") + "   error: " + e.what());
        fail();
      }
    }
  } catch (const PlenwickError& e) {
    WriteLine(std::string("   error: ") + e.what());
    fail();
  }
  return outcome;
}

int RunCommandLine() {
  std::vector<std::string> params;
  // No parameters at all, switches included.
  if (GetParamList(params) == 0) {
    ShowUsage(true);
    return kExitNothingToDo;
  }
  std::vector<std::string> files;
  for (const std::string& param : params) {
    if (!IsSwitchParam(param)) files.push_back(param);
  }
  if (files.empty()) {
    ShowUsage(true);
    return kExitNothingToDo;
  }
  bool failed = false;
  for (const std::string& file_argument : files) {
    const std::string full_path = ExpandFileName(file_argument);
    // Everything up to and including the last '/': "/home/u/a.enex" gives "/home/u/".
    const std::string source_folder =
        WithTrailingDelimiter(full_path.substr(0, full_path.rfind(kPathDelimiter) + 1));
    // /d overrides the default, which is the folder of the argument itself.
    const std::string output_folder = GetSwitchValue("/d", source_folder);
    if (!IsFolder(output_folder)) {
      WriteLine("Output folder not found: \"" + output_folder + "\"");
      // Ends the whole run at once; files converted before this point keep their pages.
      return kExitOutputFolderMissing;
    }
    // full_path is the search pattern, so one argument can yield several files.
    TFindFirst finder(full_path, true, false);
    while (finder.FileFind()) {
      const std::string enex_filename = source_folder + finder.SearchRec().name;
      if (HasEnexExtension(finder.SearchRec().name)) {
        // The page count is not used here; failures reach the exit code only through `failed`.
        ConvertEnexFile(enex_filename, output_folder, failed);
      }
    }
  }
  return failed ? kExitFailures : kExitOk;
}

}  // namespace plenwick
