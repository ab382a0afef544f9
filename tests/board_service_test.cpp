// The board as a service runs it: a certificate renewed under a running
// board and SIGHUP sent while callers stay on; listening sockets passed by
// systemd (systemd-socket-activate plays the socket unit).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "platform/base/net_address.h"
#include "tests/live_node.h"
#include "tests/ws_test_client.h"

namespace {
using live::Caller;
using live::NodeProcess;
namespace fs = std::filesystem;

const std::vector<live::Account> kAccounts = {
    {"The Sysop", "sysop-secret", 255},
    {"Carla Caller", "carla-pass", 10},
};

class BoardService : public testing::Test {
 protected:
  void SetUp() override {
    board_ = live::make_board(std::string("service-") + testing::UnitTest::GetInstance()->current_test_info()->name(),
                              kAccounts);
  }
  void TearDown() override { fs::remove_all(board_); }
  // A new self-signed certificate and key for localhost in the board's folder.
  void make_certificate() {
    live::run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=localhost -keyout " + live::quote((board_ / "key.pem").string()) + " -out " +
                      live::quote((board_ / "cert.pem").string()) + " 2>/dev/null");
  }
  // The SHA-256 fingerprint of the certificate a file holds, or a TLS port serves.
  std::string file_fingerprint() {
    return live::run_command("openssl x509 -noout -fingerprint -sha256 -in " +
                             live::quote((board_ / "cert.pem").string()));
  }
  static std::string served_fingerprint(int port) {
    // In a group of its own: run_command's standard input would be the last command's.
    return live::run_command("(openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                             " </dev/null 2>/dev/null | openssl x509 -noout -fingerprint -sha256)");
  }
  fs::path board_;
};

// The caller, at the host menu, is still served: a key gets its answer.
void still_on(Caller &caller) {
  caller.type("s");
  EXPECT_TRUE(caller.wait_for("Screen length:")) << caller.screen();
  caller.type("q");
  EXPECT_TRUE(caller.wait_for("WendaChat: page the sysop")) << caller.screen();
}

// A renewed certificate is served after SIGHUP, to new connections, while
// a telnet caller and a wss caller stay on; a broken one keeps the old
// certificate and says so in the log.
TEST_F(BoardService, SighupTakesARenewedCertificateWithoutDroppingCallers) {
  if (live::run_command("command -v openssl").empty()) GTEST_SKIP() << "no openssl";
  make_certificate();
  live::set_host_setting(board_, "WebTlsCert", "cert.pem");
  live::set_host_setting(board_, "WebTlsKey", "key.pem");
  NodeProcess board(board_, "board");
  ASSERT_GT(board.web_port(), 0) << board.output();
  std::string first = file_fingerprint();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(served_fingerprint(board.web_port()), first) << board.output();

  Caller caller(board.port());
  ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
  // A browser's connection made with the old certificate.
  int tls_client_pid = -1;
  std::string fifo = (board_ / "tls-in").string();
  ASSERT_EQ(live::run_command("mkfifo " + live::quote(fifo) + " && echo ok"), "ok\n");
  tls_client_pid = fork();
  if (tls_client_pid == 0) {
    std::string command = "exec openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(board.web_port()) +
                          " <" + live::quote(fifo) + " >" + live::quote((board_ / "tls-out").string()) + " 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  std::ofstream tls_in(fifo);
  tls_in << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << std::flush;

  make_certificate();
  std::string second = file_fingerprint();
  ASSERT_NE(second, first);
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("serves the certificate", 10000)) << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second) << "a new connection gets the renewed certificate";
  still_on(caller);
  tls_in << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << std::flush;
  for (int waited = 0; waited < 5000; waited += 100) {
    std::ifstream out(board_ / "tls-out");
    std::string all((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (std::regex_search(all, m, std::regex("HTTP/1.1 200[^]*HTTP/1.1 200"))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_LT(waited + 100, 5000) << "the connection made before the reload answers again:\n" << all;
  }

  // Half a renewal: a key that is not the certificate's.
  live::run_command("openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:prime256v1 -out " +
                    live::quote((board_ / "key.pem").string()) + " 2>/dev/null");
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("keeps its certificate", 10000)) << board.output();
  EXPECT_NE(board.output().find("key.pem cannot be used (error:05800074:x509 certificate routines::key values mismatch)"),
            std::string::npos)
      << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second) << "the pair that works stays";
  still_on(caller);
  // A certificate file half written.
  make_certificate();
  std::filesystem::resize_file(board_ / "cert.pem", 200);
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output_times("keeps its certificate", 2, 10000)) << board.output();
  EXPECT_NE(board.output().find("cert.pem cannot be used"), std::string::npos) << board.output();
  EXPECT_EQ(served_fingerprint(board.web_port()), second);
  tls_in.close();
  kill(tls_client_pid, SIGTERM);
  waitpid(tls_client_pid, nullptr, 0);
  EXPECT_TRUE(board.stop()) << board.output();
}

// A board without TLS takes SIGHUP as a reload too: it logs it and goes on.
TEST_F(BoardService, SighupWithoutTlsKeepsTheBoardAndItsCallers) {
  NodeProcess board(board_, "board");
  ASSERT_GT(board.port(), 0) << board.output();
  Caller caller(board.port());
  ASSERT_TRUE(live::to_menu(caller, "Carla Caller", "carla-pass")) << caller.screen();
  kill(board.pid(), SIGHUP);
  ASSERT_TRUE(board.wait_output("Reload asked (SIGHUP)", 10000)) << board.output();
  still_on(caller);
  Caller next(board.port());
  EXPECT_TRUE(live::to_menu(next, "The Sysop", "sysop-secret")) << next.screen();
}

}  // namespace
