// Drop files as other boards write them, good and bad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/door/drop_file.h"

namespace {
using platform::DropFile;
using platform::parse_drop_file;

// Lines joined with CR LF, as DOS boards write them.
std::string lines(const std::vector<std::string> &l, const char *end = "\r\n") {
  // The ending goes after each line, the last one too, so a blank entry still counts as a line and
  // an empty list gives empty text.
  std::string out;
  for (const auto &s : l) out += s + end;
  return out;
}

// A telnet caller's DOOR32.SYS with one line changed (line numbers from 1).
std::string door32(size_t line = 0, const std::string &value = "") {
  std::vector<std::string> l = {"2", "7", "38400", "Other BBS 1.0", "42", "Jane Caller", "JC", "55", "60", "1", "3"};
  if (line) l[line - 1] = value;
  return lines(l);
}

// A DOOR.SYS of 52 lines (or count) with one line changed.
std::string door_sys(size_t line = 0, const std::string &value = "", size_t count = 52) {
  // Lines without an entry in the table below stay blank, so a good parse also shows that blanks
  // there are accepted.
  std::vector<std::string> l(52, "");
  const std::pair<size_t, const char *> fields[] = {
      {1, "COM1:"}, {2, "19200"}, {3, "8"}, {4, "2"}, {5, "19200"}, {10, "Sam Dialer"}, {11, "Somewhere"},
      {15, "30"},   {19, "45"},   {20, "GR"}, {21, "23"}, {35, "Boss"}, {36, "SD"}};
  // The table counts lines from 1 and the vector from 0, so {15, "30"} lands in l[14].
  for (auto [n, v] : fields) l[n - 1] = v;
  // This comes after the defaults so that the changed line wins: door_sys(15, "lots") overwrites
  // the "30".
  if (line) l[line - 1] = value;
  l.resize(count);
  return lines(l);
}

TEST(DropFile, ReadsTheFieldsOfBothForms) {
  auto a = parse_drop_file(door32());
  // A fatal check, because the lines below dereference the file; on failure the parser's own
  // reason is printed.
  ASSERT_TRUE(a.file) << a.error;
  EXPECT_EQ(a.file->kind, DropFile::Kind::Door32);
  EXPECT_EQ(a.file->comm, DropFile::Comm::Telnet);
  EXPECT_EQ(a.file->handle, 7);
  EXPECT_EQ(a.file->baud, 38400);
  EXPECT_EQ(a.file->board, "Other BBS 1.0");
  EXPECT_EQ(a.file->name, "Jane Caller");
  EXPECT_EQ(a.file->alias, "JC");
  EXPECT_EQ(a.file->level, 55);
  EXPECT_EQ(a.file->seconds_left, 3600);
  EXPECT_TRUE(a.file->ansi);
  EXPECT_EQ(a.file->node, 3);
  // DOOR32.SYS has no line for the page length, and 0 says that none was given.
  EXPECT_EQ(a.file->screen_length, 0);

  auto b = parse_drop_file(door_sys());
  ASSERT_TRUE(b.file) << b.error;
  EXPECT_EQ(b.file->kind, DropFile::Kind::DoorSys);
  EXPECT_EQ(b.file->comm, DropFile::Comm::Serial);
  EXPECT_EQ(b.file->handle, 1);
  EXPECT_EQ(b.file->baud, 19200);
  EXPECT_EQ(b.file->node, 2);
  EXPECT_EQ(b.file->name, "Sam Dialer");
  EXPECT_EQ(b.file->alias, "SD");
  EXPECT_EQ(b.file->level, 30);
  EXPECT_EQ(b.file->seconds_left, 45 * 60);
  EXPECT_TRUE(b.file->ansi);
  EXPECT_EQ(b.file->screen_length, 23);
}

TEST(DropFile, LocalCallsPlainTerminalsAndOtherLineEnds) {
  struct Case {
    const char *what;
    std::string text;
    DropFile::Comm comm;
    bool ansi;
    int64_t baud;
  } cases[] = {
      {"DOOR32.SYS local", door32(1, "0"), DropFile::Comm::Local, true, 0},
      {"DOOR32.SYS serial", door32(1, "1"), DropFile::Comm::Serial, true, 38400},
      {"DOOR32.SYS ASCII", door32(10, "0"), DropFile::Comm::Telnet, false, 38400},
      {"DOOR32.SYS max graphics", door32(10, "4"), DropFile::Comm::Telnet, true, 38400},
      {"DOOR.SYS local", door_sys(1, "COM0:"), DropFile::Comm::Local, true, 0},
      {"DOOR.SYS no graphics", door_sys(20, "NG"), DropFile::Comm::Serial, false, 19200},
      {"DOOR.SYS RIP", door_sys(20, "RIP"), DropFile::Comm::Serial, true, 19200},
      {"DOOR.SYS without colon, lower case", door_sys(1, "com2"), DropFile::Comm::Serial, true, 19200},
      {"LF line ends", lines({"2", "7", "38400", "B", "1", "Jane Caller", "", "5", "9", "1", "1"}, "\n"),
       DropFile::Comm::Telnet, true, 38400},
      {"old 31-line DOOR.SYS", door_sys(0, "", 31), DropFile::Comm::Serial, true, 19200},
      {"DOS end-of-file mark", door32() + "\x1a garbage", DropFile::Comm::Telnet, true, 38400},
  };
  // The end-of-file case has a 0x1a byte and more text after the eleventh line, and must give the
  // same values as the plain file. A case that fails to parse ends the whole test, so later cases
  // are then not run.
  for (const Case &c : cases) {
    auto r = parse_drop_file(c.text);
    ASSERT_TRUE(r.file) << c.what << ": " << r.error;
    EXPECT_EQ(r.file->comm, c.comm) << c.what;
    EXPECT_EQ(r.file->ansi, c.ansi) << c.what;
    EXPECT_EQ(r.file->baud, c.baud) << c.what;
  }
}

// Boards that give the door its caller by a port or standard I/O still say
// comm type 2 and write -1 (some 0) as the handle.
TEST(DropFile, AHandleOfMinusOneOrZeroNamesNoDescriptor) {
  auto r = parse_drop_file(door32(2, "-1"));
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(r.file->comm, DropFile::Comm::Telnet);
  // Of the negative numbers only -1 gets this treatment; -2 is refused as "not a number" in the
  // table of bad files below.
  EXPECT_EQ(r.file->handle, platform::kNoDropHandle);
  r = parse_drop_file(door32(2, "0"));
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(r.file->handle, 0);
}

TEST(DropFile, NamesInUtf8BecomeCodePage437) {
  auto r = parse_drop_file(door32(6, "J\xc3\xb6rg M\xc3\xbcller"));
  ASSERT_TRUE(r.file) << r.error;
  // Each two-byte UTF-8 letter becomes one byte: c3 b6 turns into 94 and c3 bc into 81, so 13
  // bytes shrink to 11.
  EXPECT_EQ(r.file->name, "J\x94rg M\x81ller");
  // Bytes that are no UTF-8 are taken as code page 437 already.
  r = parse_drop_file(door32(6, "J\x94rg"));
  ASSERT_TRUE(r.file) << r.error;
  // A lone 94 after a plain letter cannot be UTF-8, as it is a continuation byte without a lead
  // byte, so the name comes back unchanged.
  EXPECT_EQ(r.file->name, "J\x94rg");
  // 36 letters fit; a handle that does not fit is dropped, never relied on.
  r = parse_drop_file(door32(6, std::string(36, 'n')));
  ASSERT_TRUE(r.file) << r.error;
  r = parse_drop_file(door32(7, std::string(50, 'h')));
  ASSERT_TRUE(r.file) << r.error;
  // The two fields differ here: an alias that is too long leaves the alias empty and the file
  // good, while a name that is too long refuses the file, as the next test shows.
  EXPECT_EQ(r.file->alias, "");
}

TEST(DropFile, BadFilesAreRefusedWithTheReason) {
  struct Case {
    const char *what;
    std::string text;
    // A part of the expected message, not all of it. Rewording a message in the parser can
    // therefore break a case here.
    const char *reason;
  } cases[] = {
      {"empty", "", "empty"},
      {"only blank lines", "\r\n\r\n", "shaped like none of them"},
      {"unknown form", "hello\r\nworld\r\n", "shaped like none of them"},
      {"short DOOR32.SYS", lines({"2", "7", "38400"}), "3 lines; it needs 11"},
      {"short DOOR.SYS", lines({"COM1:", "2400", "8", "1"}), "4 lines; it needs at least 21"},
      {"comm type out of range", door32(1, "5"), "line 1 (comm type): 5 is out of range 0-2"},
      {"non-numeric handle", door32(2, "sock"), "line 2 (comm or socket handle): \"sock\" is not a number"},
      {"negative handle other than -1", door32(2, "-2"), "is not a number"},
      {"huge handle", door32(2, "99999999999"), "line 2 (comm or socket handle): 99999999999 is out of range"},
      {"endless digits", door32(2, std::string(400, '9')), "is not a number"},
      {"huge baud", door32(3, "4000000000"), "line 3 (baud rate): 4000000000 is out of range"},
      {"level beyond 16 bits", door32(8, "70000"), "line 8 (security level): 70000 is out of range 0-65535"},
      {"emulation out of range", door32(10, "9"), "line 10 (emulation)"},
      {"node 0", door32(11, "0"), "line 11 (node number): 0 is out of range 1-999"},
      {"huge node", door32(11, "123456"), "line 11 (node number)"},
      {"empty name", door32(6, ""), "line 6 (caller's name): empty"},
      {"name longer than the host's field", door32(6, std::string(37, 'x')), "longer than 36 characters"},
      {"UTF-8 name too long in code page 437", door32(6, "\xc3\xb6" + std::string(36, 'x')), "longer than 36"},
      {"name with control bytes", door32(6, "Jane\x1b[2JCaller"), "control characters"},
      {"DOOR.SYS bad level", door_sys(15, "lots"), "DOOR.SYS line 15 (security level)"},
      {"DOOR.SYS huge page length", door_sys(21, "5000"), "line 21 (page length)"},
      {"DOOR.SYS long name", door_sys(10, std::string(80, 'y')), "line 10 (caller's name)"},
      {"zero bytes", door32() + std::string(1, '\0'), "zero bytes"},
      {"far too large", std::string(70000, '1'), "too large"},
  };
  // Length is counted after conversion to code page 437: the UTF-8 case is 38 bytes but 37
  // characters, one more than the 36 allowed. Of the overlong numbers, 99999999999 is reported as
  // out of range, while 400 digits are reported as no number at all. The zero byte is added as a
  // std::string of length 1, since a plain "\0" literal would append nothing.
  for (const Case &c : cases) {
    auto r = parse_drop_file(c.text);
    EXPECT_FALSE(r.file) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
  }
}

// The older forms as boards write them, line by line (numbers from 1).
std::vector<std::string> chain_txt() {
  return {"1", "CARLA", "Carla Caller", "", "31", "F", "0", "01/02/27", "80", "24", "20", "0", "0", "1", "1",
          "3540", "/bbs/gfiles/", "/bbs/data/", "270102.log", "", "38400", "0", "Other Board", "The Sysop",
          "36000", "0", "0", "0", "0", "0", "8N1"};
}
std::vector<std::string> dorinfo() {
  return {"OTHER BOARD", "THE", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "DORA", "DIALER", "SOMEWHERE",
          "1", "20", "59", "-1"};
}
std::vector<std::string> sfdoors() {
  std::vector<std::string> l = {"7", "Sam Dialer", "secret", "Sam", "38400", "1", "45", "36000", "/sf/", "TRUE", "30"};
  for (int i = 12; i <= 23; ++i) l.push_back("0");
  l.push_back("4");
  return l;
}
std::vector<std::string> callinfo() {
  std::vector<std::string> l(36, "0");
  l[0] = "Jim Caller", l[1] = "0", l[3] = "30", l[4] = "45", l[5] = "COLOR", l[22] = "24", l[27] = "REMOTE",
  l[28] = "COM1", l[30] = "38400", l[34] = "3";
  return l;
}
// The form's lines with one changed.
std::vector<std::string> with(std::vector<std::string> l, size_t line, const std::string &value) {
  // Unlike in door32, 0 does not mean "no change" here: line must lie between 1 and the size of
  // the list. The list is a copy, so the caller's own is left alone.
  l[line - 1] = value;
  return l;
}
// The form's text with one line changed.
std::string changed(const std::vector<std::string> &l, size_t line, const std::string &value) {
  // To change two lines, pass the result of with() as the list, as the cases with no name at all
  // do.
  return lines(with(l, line, value));
}

// Each form by its name and by its shape under a name that says nothing;
// a CHAIN.TXT, whose first line is one digit too, is no DOOR32.SYS.
TEST(DropFile, TheOlderFormsAreReadByNameAndByShape) {
  struct Case {
    const char *name;
    std::string text;
    DropFile::Kind kind;
    const char *caller;
    uint16_t level;
    int seconds_left;
    bool ansi;
    int node;
    // Tells a node the board stated from the default of 1: CHAIN.TXT and DORINFO1.DEF give node 1
    // with this false, DORINFO3.DEF gives node 3 with it true. In a DORINFO name, 0 stands for
    // node 10 and B for 12.
    bool node_given;
    int screen_length;
  } cases[] = {
      {"CHAIN.TXT", lines(chain_txt()), DropFile::Kind::ChainTxt, "Carla Caller", 20, 3540, true, 1, false, 24},
      {"chain.txt", lines(chain_txt(), "\n"), DropFile::Kind::ChainTxt, "Carla Caller", 20, 3540, true, 1, false, 24},
      {"DORINFO1.DEF", lines(dorinfo()), DropFile::Kind::DorInfo, "DORA DIALER", 20, 59 * 60, true, 1, false, 0},
      {"DORINFO3.DEF", lines(dorinfo()), DropFile::Kind::DorInfo, "DORA DIALER", 20, 59 * 60, true, 3, true, 0},
      {"dorinfo0.def", lines(dorinfo()), DropFile::Kind::DorInfo, "DORA DIALER", 20, 59 * 60, true, 10, true, 0},
      {"DORINFOB.DEF", lines(dorinfo()), DropFile::Kind::DorInfo, "DORA DIALER", 20, 59 * 60, true, 12, true, 0},
      {"SFDOORS.DAT", lines(sfdoors()), DropFile::Kind::SfDoors, "Sam Dialer", 30, 45 * 60, true, 4, true, 0},
      {"CALLINFO.BBS", lines(callinfo()), DropFile::Kind::CallInfo, "Jim Caller", 30, 45 * 60, true, 3, true, 24},
  };
  for (const Case &c : cases) {
    // The second pass uses a name that fits no form, so the kind must then be found from the lines
    // alone.
    for (const char *name : {c.name, "drop.txt"}) {
      auto r = parse_drop_file(c.text, name);
      ASSERT_TRUE(r.file) << name << ": " << r.error;
      EXPECT_EQ(r.file->kind, c.kind) << name;
      EXPECT_EQ(r.file->name, c.caller) << name;
      EXPECT_EQ(r.file->comm, DropFile::Comm::Serial) << name;
      EXPECT_EQ(r.file->level, c.level) << name;
      EXPECT_EQ(r.file->seconds_left, c.seconds_left) << name;
      EXPECT_EQ(r.file->ansi, c.ansi) << name;
      EXPECT_EQ(r.file->screen_length, c.screen_length) << name;
      // This compares pointers, not text, which works because the list holds c.name itself. The
      // node checks are skipped under "drop.txt", since a DORINFO file loses its node along with
      // its name.
      if (name != c.name) continue;
      EXPECT_EQ(r.file->node, c.node) << name;
      EXPECT_EQ(r.file->node_given, c.node_given) << name;
    }
  }
  // Dereferenced without a check because the first case above has already required this same text
  // and name to parse.
  EXPECT_EQ(parse_drop_file(lines(chain_txt()), "CHAIN.TXT").file->alias, "CARLA");
}

// How each form says a local call, and what stands in for a missing field.
TEST(DropFile, TheOlderFormsLocalCallsAndTheirOddities) {
  struct Case {
    const char *what, *name;
    std::string text;
    DropFile::Comm comm;
    int64_t baud;
  } cases[] = {
      {"CHAIN.TXT KB", "CHAIN.TXT", changed(chain_txt(), 21, "KB"), DropFile::Comm::Local, 0},
      {"DORINFO COM0", "DORINFO1.DEF", changed(dorinfo(), 4, "COM0"), DropFile::Comm::Local, 0},
      {"DORINFO 0 BAUD", "DORINFO1.DEF", changed(dorinfo(), 5, "0 BAUD,N,8,1"), DropFile::Comm::Local, 0},
      {"DORINFO port as a number", "DORINFO1.DEF", changed(dorinfo(), 4, "2"), DropFile::Comm::Serial, 38400},
      {"SFDOORS.DAT baud 0", "SFDOORS.DAT", changed(sfdoors(), 5, "0"), DropFile::Comm::Local, 0},
      {"CALLINFO.BBS LOCAL", "CALLINFO.BBS", changed(callinfo(), 28, "LOCAL"), DropFile::Comm::Local, 0},
      {"CALLINFO.BBS local code", "CALLINFO.BBS", changed(callinfo(), 2, "5"), DropFile::Comm::Local, 0},
  };
  for (const Case &c : cases) {
    auto r = parse_drop_file(c.text, c.name);
    ASSERT_TRUE(r.file) << c.what << ": " << r.error;
    EXPECT_EQ(r.file->comm, c.comm) << c.what;
    EXPECT_EQ(r.file->baud, c.baud) << c.what;
  }
  // No real name: the handle is the name. No time limit: a huge count is a board's "unlimited".
  auto r = parse_drop_file(changed(chain_txt(), 3, ""), "CHAIN.TXT");
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_EQ(r.file->name, "CARLA");
  // Here 0 means no limit, not that the time has run out. The count is in seconds in CHAIN.TXT and
  // in minutes in DOOR32.SYS, where 32767 is treated the same way.
  EXPECT_EQ(parse_drop_file(changed(chain_txt(), 16, "9999999"), "CHAIN.TXT").file->seconds_left, 0);
  EXPECT_EQ(parse_drop_file(door32(9, "32767")).file->seconds_left, 0);
  // An SFDOORS.DAT of the short kind names no node.
  std::vector<std::string> short_sf = sfdoors();
  short_sf.resize(11);
  r = parse_drop_file(lines(short_sf), "SFDOORS.DAT");
  ASSERT_TRUE(r.file) << r.error;
  EXPECT_FALSE(r.file->node_given);
}

// A refusal names the form the file was taken for and the line that failed.
TEST(DropFile, TheOlderFormsAreRefusedNamingTheFormAndTheLine) {
  struct Case {
    const char *what, *name;
    std::string text;
    // The line number is that of the field at fault, and DORINFO files are reported as
    // DORINFOn.DEF whatever their digit.
    const char *reason;
  } cases[] = {
      {"short CHAIN.TXT", "CHAIN.TXT", lines({"1", "CARLA", "Carla"}), "CHAIN.TXT has 3 lines; it needs at least 22"},
      {"CHAIN.TXT level", "CHAIN.TXT", changed(chain_txt(), 11, "high"), "CHAIN.TXT line 11 (security level)"},
      {"CHAIN.TXT no name", "CHAIN.TXT", changed(with(chain_txt(), 3, ""), 2, ""), "CHAIN.TXT line 2 (caller's name)"},
      {"CHAIN.TXT baud", "CHAIN.TXT", changed(chain_txt(), 21, "fast"), "CHAIN.TXT line 21"},
      {"CHAIN.TXT rows", "CHAIN.TXT", changed(chain_txt(), 10, "9999"), "CHAIN.TXT line 10 (screen rows)"},
      {"DOOR32.SYS named, CHAIN.TXT inside", "DOOR32.SYS", lines(chain_txt()),
       "DOOR32.SYS line 2 (comm or socket handle): \"CARLA\""},
      {"DORINFO port", "DORINFO1.DEF", changed(dorinfo(), 4, "MODEM"), "DORINFOn.DEF line 4 (comm port)"},
      {"DORINFO baud", "DORINFO1.DEF", changed(dorinfo(), 5, "FAST"), "DORINFOn.DEF line 5 (baud rate)"},
      {"DORINFO graphics", "DORINFO2.DEF", changed(dorinfo(), 10, "X"), "DORINFOn.DEF line 10 (graphics)"},
      {"DORINFO name", "DORINFO1.DEF", changed(with(dorinfo(), 7, ""), 8, ""), "DORINFOn.DEF line 7 (caller's name)"},
      {"DORINFO level", "DORINFO1.DEF", changed(dorinfo(), 11, "-5"), "DORINFOn.DEF line 11 (security level)"},
      {"short DORINFO", "DORINFO1.DEF", lines({"B", "S", "Y"}), "DORINFOn.DEF has 3 lines"},
      {"SFDOORS name", "SFDOORS.DAT", changed(sfdoors(), 2, ""), "SFDOORS.DAT line 2 (caller's name)"},
      {"SFDOORS node", "SFDOORS.DAT", changed(sfdoors(), 24, "0"), "SFDOORS.DAT line 24 (node number)"},
      {"CALLINFO baud code", "CALLINFO.BBS", changed(callinfo(), 2, "9"), "CALLINFO.BBS line 2 (baud code)"},
      {"CALLINFO local or remote", "CALLINFO.BBS", changed(callinfo(), 28, "MAYBE"), "CALLINFO.BBS line 28"},
      {"short CALLINFO", "CALLINFO.BBS", lines({"Jim"}), "CALLINFO.BBS has 1 lines"},
      {"DOOR.SYS named, no port", "DOOR.SYS", lines(dorinfo()), "DOOR.SYS has 13 lines"},
  };
  for (const Case &c : cases) {
    auto r = parse_drop_file(c.text, c.name);
    EXPECT_FALSE(r.file) << c.what;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
  }
}

}  // namespace
