// Hands a file to the desktop's opener (xdg-open, open, or the Windows shell).
#pragma once

#include <string>

namespace plenwick {

// Opens `filename` with the program associated with its type. With `in_thread`, starts a
// detached thread and returns true at once; its failure reaches no one. Without it,
// waits for the opener and returns whether it succeeded. The opener is started without a
// shell, so no character of the name is interpreted.
bool ShellExecuteFile(const std::string& filename, const std::string& params, bool in_thread,
                      const std::string& verb);

}  // namespace plenwick
