// The SSH server layer through libssh: the board's host key, and one
// caller's session (key exchange, authentication, a shell channel with its
// pty) as a caller line, its handshake run in the call's own process so a
// slow or hostile client holds up nobody. Who may log in is asked of an
// SshGatekeeper; this layer knows nothing of accounts.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transport/caller_line.h"
#include "platform/transport/telnet_server.h"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;
struct ssh_bind_struct;
struct ssh_key_struct;

namespace platform {

// The board's Ed25519 host key, made at first start (owner-only).
class SshHostKey {
 public:
  // Load the key file, or make it when missing; nothing with the reason in error.
  static std::unique_ptr<SshHostKey> load_or_create(const std::filesystem::path &file, std::string &error);
  ~SshHostKey();
  SshHostKey(const SshHostKey &) = delete;
  SshHostKey &operator=(const SshHostKey &) = delete;
  const std::filesystem::path &file() const { return file_; }
  // "SHA256:..." as OpenSSH prints it.
  std::string fingerprint() const;
  // "ssh-ed25519 AAAA..." for a client's known_hosts.
  std::string public_line() const;

  SshHostKey(ssh_key_struct *key, std::filesystem::path file) : key_(key), file_(std::move(file)) {}

 private:
  ssh_key_struct *key_;
  std::filesystem::path file_;
};

// The host key's file in a board's directory.
std::filesystem::path ssh_host_key_file(const std::filesystem::path &sysdir);

// A public key line as in authorized_keys ("ssh-ed25519 AAAA... comment")
// in the form the gatekeeper is asked about ("TYPE BASE64"); "" when it is
// no key libssh can read. comment gets what follows the key.
std::string ssh_public_key_line(const std::string &line, std::string &comment);

// Who may come in. Names and passwords arrive as the client sent them (UTF-8).
class SshGatekeeper {
 public:
  virtual ~SshGatekeeper() = default;
  // A name that comes in without a password and logs in at the board's prompt (new callers).
  virtual bool guest(const std::string &user) = 0;
  // The account the password opens, in the board's own form; "" for none.
  virtual std::string password_ok(const std::string &user, const std::string &password, const std::string &peer) = 0;
  // The account the key opens; key is "TYPE BASE64" of a public key the client offers.
  virtual std::string key_ok(const std::string &user, const std::string &key) = 0;
  // Why the last password was refused unchecked, for the log; "" when it was checked.
  virtual std::string held_back() const { return ""; }
};

struct SshLimits {
  int handshake_ms = 30000;  // key exchange to shell; a client still not there is dropped
  int auth_tries = 3;        // failed authentications that end the connection
  int send_timeout_s = 20;   // a client that stops reading does not hold the node for ever
};

class SshConnection : public CallerLine {
 public:
  // Run the whole handshake on an accepted socket (blocking, bounded by
  // limits.handshake_ms); nothing when the client did not get through.
  static std::unique_ptr<SshConnection> handshake(int fd, const SshHostKey &key, SshGatekeeper &gate,
                                                  const SshLimits &limits, std::string &why);
  ~SshConnection() override;
  SshConnection(const SshConnection &) = delete;
  SshConnection &operator=(const SshConnection &) = delete;

  int fd() const override { return fd_; }
  bool open() const override { return open_; }
  void read_ready() override;
  std::string take_data() override;
  void send(std::string_view bytes) override;
  void close() override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  const std::string &terminal_type() const override { return terminal_type_; }
  // The pty request came before the shell: nothing left to wait for.
  void await_terminal_type(int) override {}
  const std::string &peer() const override { return peer_; }
  const std::string &authenticated_user() const override { return account_; }

  struct State;  // what the libssh callbacks fill in
  explicit SshConnection(std::unique_ptr<State> state);

 private:
  bool gone() const;

  std::unique_ptr<State> state_;
  int fd_ = -1;
  bool open_ = false;
  int width_ = 0, height_ = 0;
  std::string terminal_type_, peer_, account_;
};

}  // namespace platform
