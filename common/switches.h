// The process's command-line parameters, with the POSIX and GNU forms normalised once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plenwick {

// Stores the parameters after the program name. GNU aliases become the slash forms:
// "-w"/"--overwrite" -> "/w", "-j"/"--fullwidth-names" -> "/j", "-o"/"--open" -> "/o",
// "-d DIR", "-dDIR", "--output-dir DIR", "--output-dir=DIR" -> "/d=DIR". After "--" every
// parameter is a file argument; one that would read as a switch gets a second leading
// slash ("/w" -> "//w", the same path). "-h"/"--help" and "-V"/"--version" are kept
// as they are for the front end to answer.
void SetCommandLine(int argc, const char* const* argv);
void SetCommandLine(const std::vector<std::string>& params);

// A switch starts with "/" and has no other "/" before its first "=" (the whole
// parameter when it has none): "/w", "/d=/home/me" are switches, "/home/x.enex" is not.
bool IsSwitchParam(std::string_view param);

// True when one switch parameter equals `switch_text` (ASCII case ignored) in full.
bool HasSwitch(std::string_view switch_text);

// The text after `switch_text` + "=" of the last switch written that way (key compared
// without ASCII case), or `default_value` when there is none: "/d=" alone gives "".
std::string GetSwitchValue(std::string_view switch_text, std::string_view default_value);

// Fills `list` with the parameters and returns their number; with no parameters returns 0
// and leaves `list` as it was.
int GetParamList(std::vector<std::string>& list);

}  // namespace plenwick
