/*
 * Normalises the command line once into a process-wide list of parameters, rewriting GNU-style
 * options into slash switches. Switch queries are answered from that list. Queries scan from the
 * last parameter backwards, so when a switch value is given twice the later one wins. Every
 * SetCommandLine call replaces the whole list.
 */
#include "common/switches.h"

#include <cstddef>

namespace plenwick {

namespace {

std::vector<std::string>& Params() {
  // A function-local static, created on first use and shared by every query.
  static std::vector<std::string> params;
  return params;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only ASCII letters are folded; other bytes, including UTF-8, must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The GNU spelling of the three flag switches, short and long.
const char* FlagAlias(std::string_view param) {
  struct Alias {
    const char* short_form;
    const char* long_form;
    const char* slash_form;
  };
  static const Alias kAliases[] = {
      {"-w", "--overwrite", "/w"}, {"-j", "--fullwidth-names", "/j"}, {"-o", "--open", "/o"}};
  for (const Alias& alias : kAliases) {
    if (param == alias.short_form || param == alias.long_form) return alias.slash_form;
  }
  return nullptr;
}

}  // namespace

bool IsSwitchParam(std::string_view param) {
  if (param.empty() || param[0] != '/') return false;
  // Only the part before the first "=" is checked, so a value may contain slashes. "/d=/a/b" is a
  // switch; "//x" and "/a/b" are not.
  std::string_view key = param.substr(0, param.find('='));
  return key.find('/', 1) == std::string_view::npos;
}

void SetCommandLine(const std::vector<std::string>& params) {
  std::vector<std::string>& out = Params();
  out.clear();
  bool switches_ended = false;
  for (size_t i = 0; i < params.size(); ++i) {
    const std::string& param = params[i];
    if (switches_ended) {
      // "//x" names the same file as "/x" but never reads as a switch.
      out.push_back(IsSwitchParam(param) ? "/" + param : param);
      continue;
    }
    // "--" itself is dropped; a second "--" later on is kept as a file argument.
    if (param == "--") {
      switches_ended = true;
    } else if (const char* slash_form = FlagAlias(param)) {
      out.push_back(slash_form);
    } else if (param == "-d" || param == "--output-dir") {
      // A missing folder after the option gives "/d=", which the front end reports.
      out.push_back("/d=" + (i + 1 < params.size() ? params[++i] : std::string()));
    } else if (param.rfind("--output-dir=", 0) == 0) {
      // 13 is the length of "--output-dir=".
      out.push_back("/d=" + param.substr(13));
    } else if (param.size() > 2 && param.rfind("-d", 0) == 0) {
      // Any longer parameter starting with "-d" is taken as the attached form: "-dout" gives
      // "/d=out".
      out.push_back("/d=" + param.substr(2));
    } else {
      out.push_back(param);
    }
  }
}

void SetCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  SetCommandLine(params);
}

bool HasSwitch(std::string_view switch_text) {
  const std::vector<std::string>& params = Params();
  for (size_t i = params.size(); i-- > 0;) {
    // Matching is on the whole parameter, so "/w=1" and "/wx" do not count as "/w".
    if (IsSwitchParam(params[i]) && EqualsNoCase(params[i], switch_text)) return true;
  }
  return false;
}

std::string GetSwitchValue(std::string_view switch_text, std::string_view default_value) {
  const std::string key = std::string(switch_text) + "=";
  const std::vector<std::string>& params = Params();
  for (size_t i = params.size(); i-- > 0;) {
    const std::string& param = params[i];
    if (!IsSwitchParam(param) || param.size() < key.size()) continue;
    // Only the key is compared without case; the value keeps its letters, so "/D=/Home" gives
    // "/Home".
    if (EqualsNoCase(std::string_view(param).substr(0, key.size()), key)) {
      return param.substr(key.size());
    }
  }
  return std::string(default_value);
}

int GetParamList(std::vector<std::string>& list) {
  const std::vector<std::string>& params = Params();
  if (params.empty()) return 0;
  list = params;
  return static_cast<int>(list.size());
}

}  // namespace plenwick
