// What an SSH client sends, before and after authentication, to our server
// side of libssh over a socket pair. The first byte picks the stage:
//   even: raw bytes where the client's banner and key exchange belong; the
//         handshake refuses them, within its deadline, and nothing crashes.
//   odd:  a real libssh client gets in as a new caller and sends what the
//         rest of the input says: a pty request (terminal name, size), an
//         environment variable, the shell, its keys, a window change. The
//         caller line holds exactly those keys and that terminal name, and
//         a size a terminal can have.
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include <libssh/libssh.h>

#include "fuzz/fuzz_board.h"
#include "platform/transport/ssh_server.h"

namespace {
using Steady = std::chrono::steady_clock;

// The fuzz input read in fields.
struct Input {
  const uint8_t *at, *end;
  std::string text(size_t most) {
    size_t n = at < end ? std::min<size_t>(*at++, most) : 0;
    n = std::min<size_t>(n, static_cast<size_t>(end - at));
    std::string s(reinterpret_cast<const char *>(at), n);
    at += n;
    return s;
  }
  int32_t number() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < end; ++i) v = v << 8 | *at++;
    return static_cast<int32_t>(v);
  }
  std::string rest() { return std::string(reinterpret_cast<const char *>(at), static_cast<size_t>(end - at)); }
};

// Anyone named "new" comes in as a guest; no password opens anything.
class Guests : public platform::SshGatekeeper {
 public:
  bool guest(const std::string &user) override { return user == "new"; }
  std::string password_ok(const std::string &, const std::string &, const std::string &) override { return ""; }
  std::string key_ok(const std::string &, const std::string &) override { return ""; }
};

// The host key, made once in a folder of this run.
const platform::SshHostKey &host_key() {
  static std::unique_ptr<platform::SshHostKey> key = [] {
    std::string error;
    fuzz::put_file("SSH_FUZZ_KEY", "");  // the board's folder made; an empty key file is made anew
    std::filesystem::remove(fuzz::board() / "SSH_FUZZ_KEY");
    auto k = platform::SshHostKey::load_or_create(fuzz::board() / "SSH_FUZZ_KEY", error);
    if (!k) fuzz::fail(("no host key: " + error).c_str(), __FILE__, __LINE__);
    return k;
  }();
  return *key;
}

// The client's side of the odd stage, on its own thread.
void run_client(int fd, const std::string &term, int width, int height, const std::string &env_name,
                const std::string &env_value, const std::string &keys, int width2, int height2) {
  ssh_session c = ssh_new();
  long timeout = 5;
  bool no = false;
  ssh_options_set(c, SSH_OPTIONS_FD, &fd);
  ssh_options_set(c, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(c, SSH_OPTIONS_USER, "new");
  ssh_options_set(c, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(c, SSH_OPTIONS_PROCESS_CONFIG, &no);
  if (ssh_connect(c) == SSH_OK && ssh_userauth_none(c, nullptr) == SSH_AUTH_SUCCESS) {
    ssh_channel ch = ssh_channel_new(c);
    if (ch && ssh_channel_open_session(ch) == SSH_OK) {
      ssh_channel_request_pty_size(ch, term.c_str(), width, height);
      if (!env_name.empty()) ssh_channel_request_env(ch, env_name.c_str(), env_value.c_str());
      if (ssh_channel_request_shell(ch) == SSH_OK) {
        if (!keys.empty()) ssh_channel_write(ch, keys.data(), static_cast<uint32_t>(keys.size()));
        ssh_channel_change_pty_size(ch, width2, height2);
      }
      ssh_channel_send_eof(ch);
      ssh_channel_close(ch);
    }
  }
  ssh_disconnect(c);
  ssh_free(c);
}

// Raw bytes in place of a client: the handshake gets nowhere.
void raw_client(const std::string &bytes) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  ssize_t ignored = ::send(pair[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
  (void)ignored;
  ::shutdown(pair[1], SHUT_WR);
  Guests guests;
  platform::SshLimits limits;
  limits.handshake_ms = 2000;
  std::string why;
  auto line = platform::SshConnection::handshake(pair[0], host_key(), guests, limits, why);
  FUZZ_CHECK(line == nullptr);
  FUZZ_CHECK(!why.empty());
  ::close(pair[1]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 16384) return 0;  // more than a socket pair holds unread
  Input in{data + 1, data + size};
  if ((data[0] & 1) == 0) {
    raw_client(in.rest());
    return 0;
  }
  std::string term = in.text(64);
  int width = in.number(), height = in.number(), width2 = in.number(), height2 = in.number();
  std::string env_name = in.text(32), env_value = in.text(64), keys = in.rest();
  // A C string ends at its first NUL, as the client sends it.
  term = term.substr(0, term.find('\0'));
  env_name = env_name.substr(0, env_name.find('\0'));
  env_value = env_value.substr(0, env_value.find('\0'));
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread client(run_client, pair[1], term, width, height, env_name, env_value, keys, width2, height2);
  Guests guests;
  platform::SshLimits limits;
  limits.handshake_ms = 5000;
  std::string why;
  auto line = platform::SshConnection::handshake(pair[0], host_key(), guests, limits, why);
  std::string got;
  auto deadline = Steady::now() + std::chrono::seconds(5);
  while (line && line->open() && Steady::now() < deadline) {
    pollfd p{line->fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) line->read_ready();
    got += line->take_data();
  }
  client.join();
  if (line) {
    got += line->take_data();
    FUZZ_CHECK(got == keys);
    FUZZ_CHECK(line->terminal_type() == term);
    FUZZ_CHECK(line->width() >= 0 && line->width() <= 0xFFFF && line->height() >= 0 && line->height() <= 0xFFFF);
    line->close();
  }
  return 0;  // the client's session closed its end of the pair

}
