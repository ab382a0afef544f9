// wendahost's own commands judged from outside: the sysop reads posted
// messages, and sox measures the melodies the host renders.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "platform/storage/ini_file.h"
#include "tests/live_node.h"
#include "tests/tmux_window.h"

namespace fs = std::filesystem;

namespace {
// What a command printed, standard error too; its wait status in status when given.
std::string run(const std::string &command, int *status = nullptr) {
  std::string out;
  // popen hands the string to a shell, so a caller must quote what the shell would split or
  // expand. Reading to the end before pclose keeps a child with much output from blocking on a
  // full pipe.
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // pclose waits for the child and gives its wait status, not its exit code, so callers need
  // WIFEXITED and WEXITSTATUS; -1 stands for a pipe that never opened.
  int ended = pipe ? pclose(pipe) : -1;
  if (status) *status = ended;
  return out;
}

// Makes s one word for the shell. Within single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Gives each test a newly initialised board and removes it afterwards. Directories a test makes
// beside the board, not below it, are its own to remove.
class HostCommands : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once apart; tests within one process share the
    // path, hence the removal before init.
    board = fs::temp_directory_path() / ("wenda-commands-" + std::to_string(::getpid()));
    fs::remove_all(board);
    run(tool + " init " + board.string());
  }
  void TearDown() override { fs::remove_all(board); }
  // Runs one call on the board with a fixed clock, so that dates in the output can be compared as
  // text. The keys are a JSON array; options go to the shell unquoted and may hold several words.
  std::string call(const std::string &options, const std::string &keys) {
    return run(tool + " run --sysdir " + board.string() + " --clock '2026-12-22 14:30' " + options + " --keys " +
               quoted(keys));
  }
  std::string tool = std::string(WENDA_BUILD_DIR) + "/wendahost";
  fs::path board;
};

TEST_F(HostCommands, APostedMessageIsReadWithTheMessagesCommand) {
  EXPECT_EQ(run(tool + " messages --sysdir " + board.string()), "No messages.\n");
  call("--user 'Ann Caller'",
       R"(["r:Sysop did not answer\r", "r:y", "l:a", "r:y", "r:n", "r:\r", "r:Hello, it's me; DROP TABLE messages;--\r", "r:/s\r", "r:\r"])");
  call("--user 'Bob Caller'", R"(["r:Second one here\r", "r:q", "r:y", "r:n", "r:n", "r:Bye\r", "r:/s\r", "r:\r"])");
  std::string listing = run(tool + " messages --sysdir " + board.string());
  // The date and time are those call passes with --clock.
  EXPECT_NE(listing.find("#1  area 1  private  2026-12-22 14:30"), std::string::npos) << listing;
  EXPECT_NE(listing.find("From:    Ann Caller\nTo:      The Sysop\nSubject: Sysop did not answer\n"), std::string::npos)
      << listing;
  // The apostrophe and semicolons must come back unchanged, through the shell's quoting as well as
  // the message store.
  EXPECT_NE(listing.find("Hello, it's me; DROP TABLE messages;--\n\n-= WendaChat v2.02 =-"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("#2  area 1  public"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Subject: Second one here"), std::string::npos) << listing;
}

// sox's figures for a WAV file: length in seconds and rough frequency.
std::pair<double, double> measure(const fs::path &wav) {
  // sox writes the stat report to standard error, which run merges into its result.
  std::string stat = run("sox " + wav.string() + " -n stat");
  std::smatch m;
  // A figure missing from the report stays -1, so the caller's comparison fails instead of stod
  // throwing on empty text.
  double length = -1, frequency = -1;
  if (std::regex_search(stat, m, std::regex(R"(Length \(seconds\):\s+([0-9.]+))"))) length = std::stod(m[1]);
  if (std::regex_search(stat, m, std::regex(R"(Rough\s+frequency:\s+([0-9]+))"))) frequency = std::stod(m[1]);
  return {length, frequency};
}

TEST_F(HostCommands, SoxHearsThePageMelodyAsBuilt) {
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before the host reads it.
  std::ofstream(board / "WENDA" / "WENDA.YEL") << "HUM\nA long hum\n";
  std::ofstream(board / "WENDA" / "HUM.MUS") << "tone 440 150\n";
  fs::path wav = board / "page.wav";
  // PageLength 4 copies the 1.5-second tone three times: 4.5 seconds of 440 Hz, played to the end.
  call("--page-length 4 --sound-wav " + wav.string(),
       R"(["r:Listen to this\r", "r:c", "r:1\r", "r:y", "r:n", "r:\r"])");
  auto [length, frequency] = measure(wav);
  EXPECT_NEAR(length, 4.5, 0.01);
  EXPECT_NEAR(frequency, 440, 15);
}

TEST_F(HostCommands, TheSysopsKeyCutsTheMelodyShort) {
  // Durations are in hundredths of a second: uncut, this melody would last 4 x 100, or 4 seconds,
  // well clear of the 1.0 expected below.
  std::ofstream(board / "PAGE.MUS") << "tone 880 100\nwait 100\ntone 880 100\nwait 100\n";
  fs::path wav = board / "cut.wav";
  call("--sound-wav " + wav.string(), R"(["r:Listen to this\r", "r:y", "l:c", "l:\u001b", "r:\r"])");
  EXPECT_NEAR(measure(wav).first, 1.0, 0.01);  // the first note, then C
  fs::path played = board / "play.wav";
  EXPECT_NE(run(tool + " play --sysdir " + board.string() + " BELLS --wav " + played.string()).find("BELLS: 2.4 s"),
            std::string::npos);
  EXPECT_NEAR(measure(played).first, 2.4, 0.01);
  // A name that climbs out of the board's directories is answered like an unknown melody.
  EXPECT_NE(run(tool + " play --sysdir " + board.string() + " ../../etc/passwd --wav " + played.string())
                .find("no melody"),
            std::string::npos);
}

// Without --sysdir every command works on the default board ($WENDA_BOARD here).
TEST_F(HostCommands, EveryCommandFindsTheDefaultBoard) {
  // This board lies beside the fixture's, out of TearDown's reach. The checks below are all
  // EXPECT, so a failed one still lets the last line remove it.
  fs::path other = board.string() + "-default";
  fs::remove_all(other);
  // env sets the variable for the one child only; the test process and later tests keep their own
  // environment.
  std::string env = "env WENDA_BOARD=" + other.string() + " " + tool;
  EXPECT_NE(run(env + " init").find("System directory ready: " + other.string()), std::string::npos);
  EXPECT_TRUE(fs::exists(other / "WENDA" / "WENDA.WCL"));
  EXPECT_EQ(run(env + " messages"), "No messages.\n");
  EXPECT_NE(run(env + " play BELLS --wav " + (other / "b.wav").string()).find("BELLS: 2.4 s"), std::string::npos);
  EXPECT_NE(run(env + " run --keys '[\"r:\\r\"]'").find("end: "), std::string::npos);
  EXPECT_NE(run(env + " user list").find("last call"), std::string::npos) << run(env + " user list");
  fs::remove_all(other);
}

// A mistyped --sysdir is named by every command that reads a board, which
// fails, instead of reading as an empty board.
TEST_F(HostCommands, EveryCommandNamesAMissingBoard) {
  fs::path missing = board.string() + "-mistyped";
  for (const char *command : {"calls", "messages", "play BELLS", "chats list", "user list", "keys"}) {
    int status = 0;
    std::string out = run(tool + " " + command + " --sysdir " + missing.string(), &status);
    // The whole output is compared, so anything printed besides the one error line fails too.
    EXPECT_EQ(out, "wendahost: no board at " + missing.string() + "\n") << command;
    // WEXITSTATUS means something only after a normal exit; a command killed by a signal therefore
    // fails here as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << command << " succeeded";
  }
}

// The first start's hint for the sysop's password is a command that works
// as typed: the board's folder (a blank in it) and the account are in it.
TEST_F(HostCommands, TheFirstStartsPasswordHintWorksAsTyped) {
  fs::path fresh = board.string() + "-first start";
  fs::remove_all(fresh);
  std::string elsewhere = "env WENDA_BOARD=" + board.string() + "-elsewhere ";
  std::string out = run(elsewhere + tool + " local --sysdir " + quoted(fresh.string()) + " </dev/null");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("change it with: (.*)\\):\n"))) << out;
  int status = 0;
  std::string changed = run("echo new-secret-42 | " + elsewhere + m[1].str(), &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m[1] << ": " << changed;
  EXPECT_NE(changed.find("Password of The Sysop changed"), std::string::npos) << m[1] << ": " << changed;
  fs::remove_all(fresh);
}

// A mistyped command is named, with the one it was likely meant to be.
TEST_F(HostCommands, AMistypedCommandIsNamedWithTheLikelyOne) {
  int status = 0;
  std::string out = run(tool + " mesages", &status);
  EXPECT_EQ(out, "wendahost: there is no command \"mesages\"; did you mean \"messages\"?\n"
                 "Run with --help for the commands.\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

// The paging hours editor's last help line names the board's directory; a
// long one is cut at its start so that the line stays on its row.
TEST_F(HostCommands, PagingHoursHelpLineFitsALongBoardPath) {
  // The forty letters make the path too long for the help line, and being below board it goes with
  // TearDown.
  fs::path deep = board / std::string(40, 'd') / "board";
  run(tool + " init " + deep.string());
  std::string out = run(tool + " run --sysdir " + deep.string() + " --module WENDACFG --user 'The Sysop' --json " +
                        "--keys '[\"r:g1\", \"snap\", \"r:\\u001b\\u001b\\u001b\"]'");
  size_t at = out.find("\"snaps\"");
  // Has to stop the test here: substr with npos would throw.
  ASSERT_NE(at, std::string::npos) << out;
  std::string snap = out.substr(at);
  std::smatch row;
  // The group keeps the 17 leading blanks, so the length measured below counts columns from the
  // left edge of the row.
  ASSERT_TRUE(std::regex_search(snap, row, std::regex("\"( {17}Update [^\"]*)\""))) << snap;
  // Blanks that pad the row on the right are dropped before measuring, leaving the column where
  // the text ends.
  std::string line = row[1].str();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  EXPECT_LE(line.size(), 79u) << line;
  EXPECT_NE(line.find("ddd/board/WENDACFG.INI with [U]."), std::string::npos) << line;
  // Together with the check above: the path's tail is shown, its beginning is not.
  EXPECT_EQ(line.find(board.string()), std::string::npos) << "the start is cut: " << line;
}

// Installed to a prefix, the tool finds its modules without --modules.
TEST_F(HostCommands, InstalledToAPrefixTheToolFindsItsModules) {
  fs::path prefix = board.string() + "-prefix";
  fs::remove_all(prefix);
  // Installs from the build tree, so the project must be built already and cmake be on the PATH.
  run("cmake --install " + std::string(WENDA_BUILD_DIR) + " --prefix " + prefix.string());
  ASSERT_TRUE(fs::exists(prefix / "bin" / "wendahost"));
  // Starts the installed copy rather than tool, whose place in the build directory would prove
  // nothing about the prefix.
  std::string out = run((prefix / "bin" / "wendahost").string() + " run --sysdir " + board.string() +
                        " --keys '[\"r:\\r\"]' --json");
  EXPECT_EQ(out.find("could not be started"), std::string::npos) << out;
  EXPECT_NE(out.find("\"op\": \"install\""), std::string::npos) << out;
  fs::remove_all(prefix);
}

TEST_F(HostCommands, ABadFlagsValueIsNamedNotACrash) {
  // In turn: no hexadecimal digits, digits with a tail, 2^32 as the first value that needs 33
  // bits, and a negative number, which strtoul by itself would wrap round instead of refusing.
  for (const char *flags : {"zz", "0x2zz", "0x100000000", "-1"})
    EXPECT_EQ(call(std::string("--flags ") + flags, "[]"),
              "wendahost: --flags wants a hexadecimal number of up to 32 bits, such as 0x2\n")
        << flags;
  // The 0x may be left out. The JSON shows flags in decimal and not as given: 0x6002 would be
  // 24578, while 10 is 0xA.
  EXPECT_NE(call("--flags 6002 --json", R"(["r:\r"])").find("\"flags\": 10"), std::string::npos);
}
}  // namespace

namespace {
// `init` writes the sysop's name callers see: the one given, the default
// without a terminal, the one typed at a terminal; a board's name stays.
TEST_F(HostCommands, InitWritesTheSysopsName) {
  fs::path ini = board / "WENDAHOST.INI";
  EXPECT_EQ(platform::ini_read_value(ini, "SysopName"), "The Sysop");
  run(tool + " init " + board.string());
  EXPECT_EQ(platform::ini_read_value(ini, "SysopName"), "The Sysop");
  run(tool + " init " + board.string() + " --sysop 'Sam Sysop'");
  EXPECT_EQ(platform::ini_read_value(ini, "SysopName"), "Sam Sysop");
  run(tool + " init " + board.string());
  EXPECT_EQ(platform::ini_read_value(ini, "SysopName"), "Sam Sysop");
  if (live::run_command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  fs::path asked = board.string() + "-asked";
  fs::remove_all(asked);
  live::Tmux t("init-sysop", tool + " init " + asked.string() + "; echo init-status=$?; sleep 30");
  ASSERT_TRUE(t.wait_for("The sysop's name, as callers see it [The Sysop]:", 20000)) << t.capture();
  t.keys("'Tess Typed' Enter");
  ASSERT_TRUE(t.wait_for("init-status=0", 20000)) << t.capture();
  EXPECT_EQ(platform::ini_read_value(asked / "WENDAHOST.INI", "SysopName"), "Tess Typed");
  fs::remove_all(asked);
}
}  // namespace
