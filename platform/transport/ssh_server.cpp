// SSH callers through libssh's server callbacks.
#include "platform/transport/ssh_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

namespace platform {
namespace {
// How long a hung-up client may take to close its side before it is cut off.
constexpr int kCloseGraceMs = 1000;

// "TYPE BASE64" of a public key; "" when it cannot be written.
std::string key_line(ssh_key key) {
  char *base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || !base64) return "";
  std::string line = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + base64;
  ssh_string_free_char(base64);
  return line;
}

// Shuts a socket down when a deadline passes, unless disarmed first: the
// blocking libssh calls on it then fail at once.
class Deadline {
 public:
  Deadline(int fd, int ms) : thread_([this, fd, ms] {
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return disarmed_; })) {
        expired_ = true;
        ::shutdown(fd, SHUT_RDWR);
      }
    }) {}
  ~Deadline() { disarm(); }
  // Stop the clock.
  void disarm() {
    {
      std::lock_guard lock(mutex_);
      disarmed_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool expired() {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool disarmed_ = false, expired_ = false;
  std::thread thread_;
};
}  // namespace

// One session and what its callbacks learnt.
struct SshConnection::State {
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  ssh_channel channel = nullptr;
  SshGatekeeper *gate = nullptr;
  std::string peer, account;
  bool authenticated = false, shell = false, closed = false;
  int failures = 0, tries = 3;
  int width = 0, height = 0;
  std::string terminal_type, data;
  ssh_server_callbacks_struct server{};
  ssh_channel_callbacks_struct channel_calls{};

  // The session frees its channels itself (ssh_disconnect does, too).
  ~State() {
    if (event) ssh_event_free(event);
    if (session) ssh_free(session);
  }

  // A failed attempt; after the last one allowed the handshake ends the connection.
  int refuse() {
    ++failures;
    return SSH_AUTH_DENIED;
  }
  // The account is in ("" for a guest).
  int accept(const std::string &name) {
    authenticated = true;
    account = name;
    return SSH_AUTH_SUCCESS;
  }
};

namespace {
using State = SshConnection::State;

State &state_of(void *userdata) { return *static_cast<State *>(userdata); }

// The client asks in with no credentials: only the guest name may.
int on_auth_none(ssh_session, const char *user, void *userdata) {
  State &s = state_of(userdata);
  if (!s.gate) return SSH_AUTH_DENIED;  // the handshake is over: nobody logs in twice
  if (s.gate->guest(user)) return s.accept("");
  return SSH_AUTH_DENIED;  // the usual first probe of every client: no failure counted
}

// A password against the accounts.
int on_auth_password(ssh_session, const char *user, const char *password, void *userdata) {
  State &s = state_of(userdata);
  if (!s.gate) return SSH_AUTH_DENIED;
  if (s.gate->guest(user)) return s.accept("");
  std::string account = s.gate->password_ok(user, password, s.peer);
  if (!account.empty()) return s.accept(account);
  return s.refuse();
}

// A public key: a probe is answered by whether the key is the account's; a
// signed attempt (libssh checked the signature) logs in.
int on_auth_pubkey(ssh_session, const char *user, ssh_key_struct *key, char signature_state, void *userdata) {
  State &s = state_of(userdata);
  if (!s.gate) return SSH_AUTH_DENIED;
  std::string account = s.gate->key_ok(user, key_line(key));
  if (signature_state == SSH_PUBLICKEY_STATE_NONE) return !account.empty() ? SSH_AUTH_SUCCESS : s.refuse();
  if (signature_state == SSH_PUBLICKEY_STATE_VALID && !account.empty()) return s.accept(account);
  return s.refuse();
}

// Keys typed by the caller.
int on_data(ssh_session, ssh_channel, void *data, uint32_t len, int is_stderr, void *userdata) {
  if (!is_stderr) state_of(userdata).data.append(static_cast<const char *>(data), len);
  return static_cast<int>(len);
}

// A size as the client sent it (32 bits on the wire), kept to what a
// terminal can say: anything else is no size (0), as telnet's 16 bits are.
int window_size(int value) { return value >= 0 && value <= 0xFFFF ? value : 0; }

// The terminal's name and size.
int on_pty(ssh_session, ssh_channel, const char *term, int width, int height, int, int, void *userdata) {
  State &s = state_of(userdata);
  s.terminal_type = term ? term : "";
  s.width = window_size(width);
  s.height = window_size(height);
  return 0;
}

// The window changed size during the call.
int on_window_change(ssh_session, ssh_channel, int width, int height, int, int, void *userdata) {
  State &s = state_of(userdata);
  s.width = window_size(width);
  s.height = window_size(height);
  return 0;
}

// The interactive shell is the call.
int on_shell(ssh_session, ssh_channel, void *userdata) {
  State &s = state_of(userdata);
  if (s.shell) return 1;
  s.shell = true;
  return 0;
}

// Commands, subsystems and forwarding have no place on a board.
int on_exec(ssh_session, ssh_channel, const char *, void *) { return 1; }
int on_subsystem(ssh_session, ssh_channel, const char *, void *) { return 1; }

// The client closed its side.
void on_channel_end(ssh_session, ssh_channel, void *userdata) { state_of(userdata).closed = true; }

// One session channel per connection, and only after authentication.
ssh_channel on_channel_open(ssh_session session, void *userdata) {
  State &s = state_of(userdata);
  if (!s.authenticated || s.channel) return nullptr;
  s.channel = ssh_channel_new(session);
  s.channel_calls.userdata = &s;
  s.channel_calls.channel_data_function = on_data;
  s.channel_calls.channel_pty_request_function = on_pty;
  s.channel_calls.channel_pty_window_change_function = on_window_change;
  s.channel_calls.channel_shell_request_function = on_shell;
  s.channel_calls.channel_exec_request_function = on_exec;
  s.channel_calls.channel_subsystem_request_function = on_subsystem;
  s.channel_calls.channel_eof_function = on_channel_end;
  s.channel_calls.channel_close_function = on_channel_end;
  ssh_callbacks_init(&s.channel_calls);
  ssh_set_channel_callbacks(s.channel, &s.channel_calls);
  return s.channel;
}
}  // namespace

// The key file beside the board's other files.
std::filesystem::path ssh_host_key_file(const std::filesystem::path &sysdir) {
  return sysdir / "SSH_HOST_ED25519_KEY";
}

// Read the key, or make one that only the owner may read.
std::unique_ptr<SshHostKey> SshHostKey::load_or_create(const std::filesystem::path &file, std::string &error) {
  ssh_key key = nullptr;
  if (std::filesystem::exists(file)) {
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
      error = "cannot read the SSH host key " + file.string();
      return nullptr;
    }
    return std::make_unique<SshHostKey>(key, file);
  }
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    error = "cannot make an SSH host key";
    return nullptr;
  }
  std::filesystem::path temporary = file;
  temporary += ".new";
  mode_t old_mask = ::umask(077);  // never readable by others, not even for a moment
  int rc = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, temporary.c_str());
  ::umask(old_mask);
  std::error_code ec;
  if (rc == SSH_OK) std::filesystem::permissions(temporary, std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_write, ec);
  if (rc != SSH_OK || ec || ::rename(temporary.c_str(), file.c_str()) != 0) {
    std::filesystem::remove(temporary, ec);
    ssh_key_free(key);
    error = "cannot write the SSH host key " + file.string();
    return nullptr;
  }
  return std::make_unique<SshHostKey>(key, file);
}

// Free the key.
SshHostKey::~SshHostKey() { ssh_key_free(key_); }

// SHA-256 of the public key in OpenSSH's form.
std::string SshHostKey::fingerprint() const {
  unsigned char *hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key_, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "";
  char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string out = text ? text : "";
  ssh_string_free_char(text);
  return out;
}

// The public half as one line.
std::string SshHostKey::public_line() const { return key_line(key_); }

// Type, base64 and comment; the key read back and written in one form.
std::string ssh_public_key_line(const std::string &line, std::string &comment) {
  size_t type_end = line.find(' ');
  if (type_end == std::string::npos) return "";
  size_t data_start = line.find_first_not_of(' ', type_end);
  if (data_start == std::string::npos) return "";
  size_t data_end = line.find_first_of(" \r\n", data_start);
  std::string type = line.substr(0, type_end), data = line.substr(data_start, data_end - data_start);
  comment = data_end == std::string::npos ? "" : line.substr(data_end + 1);
  while (!comment.empty() && (comment.back() == '\n' || comment.back() == '\r' || comment.back() == ' '))
    comment.pop_back();
  enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
  ssh_key key = nullptr;
  if (kind == SSH_KEYTYPE_UNKNOWN || ssh_pki_import_pubkey_base64(data.c_str(), kind, &key) != SSH_OK) return "";
  std::string out = key_line(key);
  ssh_key_free(key);
  return out;
}

// Key exchange, authentication and the shell channel, within the deadline.
std::unique_ptr<SshConnection> SshConnection::handshake(int fd, const SshHostKey &key, SshGatekeeper &gate,
                                                        const SshLimits &limits, std::string &why) {
  auto s = std::make_unique<State>();
  s->gate = &gate;
  s->tries = limits.auth_tries;
  s->peer = peer_of_socket(fd);
  ssh_bind bind = ssh_bind_new();
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, key.file().c_str());
  s->session = ssh_new();
  // Each answer of the handshake and each echo after it goes out at once,
  // never held back for the client's acknowledgement of the one before.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Deadline deadline(fd, limits.handshake_ms);
  if (ssh_bind_accept_fd(bind, s->session, fd) != SSH_OK) {
    why = std::string("SSH accept failed: ") + ssh_get_error(bind);
    ssh_bind_free(bind);
    if (ssh_get_fd(s->session) != fd) ::close(fd);  // else the session closes it: never twice
    return nullptr;
  }
  ssh_bind_free(bind);
  s->server.userdata = s.get();
  s->server.auth_none_function = on_auth_none;
  s->server.auth_password_function = on_auth_password;
  s->server.auth_pubkey_function = on_auth_pubkey;
  s->server.channel_open_request_session_function = on_channel_open;
  ssh_callbacks_init(&s->server);
  ssh_set_server_callbacks(s->session, &s->server);
  ssh_set_auth_methods(s->session, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);
  if (ssh_handle_key_exchange(s->session) != SSH_OK) {
    why = deadline.expired() ? "SSH client " + s->peer + " took too long"
                             : "SSH client " + s->peer + ": key exchange failed: " + ssh_get_error(s->session);
    return nullptr;
  }
  s->event = ssh_event_new();
  ssh_event_add_session(s->event, s->session);
  while (!(s->channel && s->shell) && !s->closed && s->failures < s->tries) {
    if (ssh_event_dopoll(s->event, 200) == SSH_ERROR) break;
    if (!ssh_is_connected(s->session)) break;
  }
  deadline.disarm();
  std::string held_back = gate.held_back();
  s->gate = nullptr;  // the gatekeeper may go once the handshake is over
  if (!(s->channel && s->shell) || s->closed || deadline.expired()) {
    why = deadline.expired()             ? "SSH client " + s->peer + " took too long"
          : s->failures >= s->tries      ? "SSH client " + s->peer + ": " + std::to_string(s->failures) +
                                               " failed authentications"
                                         : "SSH client " + s->peer + " left before its shell";
    if (!held_back.empty()) why += " (" + held_back + ")";
    ssh_disconnect(s->session);
    return nullptr;
  }
  long timeout = limits.send_timeout_s;
  ssh_options_set(s->session, SSH_OPTIONS_TIMEOUT, &timeout);
  return std::make_unique<SshConnection>(std::move(s));
}

// Take over a session that has its shell.
SshConnection::SshConnection(std::unique_ptr<State> state) : state_(std::move(state)) {
  fd_ = ssh_get_fd(state_->session);
  open_ = true;
  peer_ = state_->peer;
  account_ = state_->account;
  width_ = state_->width;
  height_ = state_->height;
  terminal_type_ = state_->terminal_type;
}

// The session ends with the line.
SshConnection::~SshConnection() { close(); }

// Process what the socket brought: data, window changes, the end.
void SshConnection::read_ready() {
  if (!open_) return;
  if (ssh_event_dopoll(state_->event, 0) == SSH_ERROR || gone()) {
    if (state_->data.empty()) close();
  }
  width_ = state_->width;
  height_ = state_->height;
}

// The keys gathered so far; a line found closed meanwhile closes after them.
std::string SshConnection::take_data() {
  std::string data = std::exchange(state_->data, {});
  if (open_ && data.empty() && gone()) close();
  return data;
}

// Whether the client has left: its channel ended or the connection dropped.
bool SshConnection::gone() const {
  return state_->closed || !ssh_is_connected(state_->session) ||
         (ssh_get_status(state_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) ||
         ssh_channel_is_closed(state_->channel) || ssh_channel_is_eof(state_->channel);
}

// Bytes to the caller's terminal, in pieces the channel window takes.
void SshConnection::send(std::string_view bytes) {
  while (open_ && !bytes.empty()) {
    int n = ssh_channel_write(state_->channel, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (n <= 0) {
      close();
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Hang up: the client hears the shell end, then the session goes.
void SshConnection::close() {
  if (!open_) return;
  open_ = false;
  if (!state_->closed && ssh_is_connected(state_->session)) {
    ssh_channel_request_send_exit_status(state_->channel, 0);
    ssh_channel_send_eof(state_->channel);
    ssh_channel_close(state_->channel);
    // The client answers the close and leaves by itself, as after a shell's
    // logout; one that does not within the grace time is cut off.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseGraceMs);
    while (ssh_is_connected(state_->session) && std::chrono::steady_clock::now() < deadline &&
           !(ssh_get_status(state_->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
      if (ssh_event_dopoll(state_->event, 50) == SSH_ERROR) break;
  }
  ssh_disconnect(state_->session);
  state_->channel = nullptr;  // freed by the disconnect
  fd_ = -1;
}

}  // namespace platform
