/*
 * Checks the switch rule, whole-parameter matching, value lookup, the rewriting of GNU aliases and
 * the copy of the list. The tests share the one process-wide parameter list, so each sets its own
 * command line before asking.
 */
#include "common/switches.h"

#include <gtest/gtest.h>

namespace plenwick {
namespace {

TEST(Switches, SwitchRule) {
  EXPECT_TRUE(IsSwitchParam("/w"));
  EXPECT_TRUE(IsSwitchParam("/D=/home/me/out"));
  EXPECT_TRUE(IsSwitchParam("/d="));
  EXPECT_FALSE(IsSwitchParam("/home/me/notes.enex"));
  // The second slash falls before any "=", so this reads as a path, the form a file argument takes
  // after "--".
  EXPECT_FALSE(IsSwitchParam("//notes.enex"));
  EXPECT_FALSE(IsSwitchParam("notes.enex"));
  EXPECT_FALSE(IsSwitchParam("-w"));
}

TEST(Switches, HasSwitchMatchesWholeParametersOnly) {
  SetCommandLine({"/W", "a.enex"});
  EXPECT_TRUE(HasSwitch("/w"));
  SetCommandLine({"/wx", "/w=1"});
  EXPECT_FALSE(HasSwitch("/w"));
}

TEST(Switches, GetSwitchValue) {
  // The later parameter wins, whatever the case of its key.
  SetCommandLine({"/d=a", "/D=b"});
  EXPECT_EQ("b", GetSwitchValue("/d", "def"));
  SetCommandLine({"/d="});
  EXPECT_EQ("", GetSwitchValue("/d", "def"));
  // Without "=" the parameter holds no value, so the default comes back.
  SetCommandLine({"/d"});
  EXPECT_EQ("def", GetSwitchValue("/d", "def"));
  SetCommandLine({"/d=/Home/Out"});
  EXPECT_EQ("/Home/Out", GetSwitchValue("/d", "def"));
}

TEST(Switches, GnuAliasesAreNormalised) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {{"-w", "--overwrite", "-j", "--fullwidth-names", "-o", "--open"},
       {"/w", "/w", "/j", "/j", "/o", "/o"}},
      {{"-d", "out", "x.enex"}, {"/d=out", "x.enex"}},
      {{"-dout"}, {"/d=out"}},
      {{"--output-dir", "out"}, {"/d=out"}},
      {{"--output-dir=out"}, {"/d=out"}},
      {{"--", "-w", "/w", "/tmp/a.enex"}, {"-w", "//w", "/tmp/a.enex"}},
  };
  for (const Case& c : kCases) {
    SetCommandLine(c.args);
    std::vector<std::string> list;
    GetParamList(list);
    EXPECT_EQ(c.want, list) << c.args[0];
  }
}

TEST(Switches, GetParamList) {
  std::vector<std::string> list = {"kept"};
  SetCommandLine(std::vector<std::string>{});
  EXPECT_EQ(0, GetParamList(list));
  EXPECT_EQ(std::vector<std::string>{"kept"}, list);
  // Duplicates are kept, in their order.
  SetCommandLine({"a", "/w", "a"});
  EXPECT_EQ(3, GetParamList(list));
  EXPECT_EQ((std::vector<std::string>{"a", "/w", "a"}), list);
}

}  // namespace
}  // namespace plenwick
