// The board: one system directory served by one process. It accepts
// callers, gives each the lowest free node and forks a call process for
// the call (platform/board/call_process.h), watches those processes (a
// crash, a kill or a hang frees only that node, and is logged), keeps the
// calls log, and serves the sysop's consoles over a local socket in the
// system directory (its user and group, platform/console/console_gate.h), relaying each node's status and local
// screen up and the sysop's keys down (platform/console/console_protocol.h).
//
// How a transport hands a call to the board. The board knows no protocol:
//   - A transport with a listening descriptor registers it with
//     add_listener(fd, kind, accept, make_line). When fd is readable the
//     board calls accept(), which returns one accepted connection's
//     descriptor (or -1), and hands that to take_call().
//     The board takes every connection that waits at each turn, so accept()
//     is called until it returns -1 with errno EAGAIN; EPIPE says the way in
//     is gone for good (its listener is dropped).
//   - take_call(fd, way) finds the lowest free node and has the call's
//     process forked (by a spawner, platform/board/call_spawner.h, or by
//     the board itself when none can take it).
//     In the call process make_line(fd) builds the CallerLine (any protocol
//     handshake, SSH's say, runs there and never holds up the board), and
//     the call runs on that line. When every node is busy the board forks a
//     short process that builds the line the same way, tells the caller so
//     in one line and hangs up.
//   - A call process keeps only the caller's descriptor and its link: the
//     board closes every listener, console and other link in it, so a
//     transport whose state lives in other descriptors registers them with
//     add_listener too (or opens its own in make_line).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/board/call_spawner.h"
#include "platform/call/live_call.h"
#include "platform/console/console_hub.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_table.h"
#include "platform/storage/call_log.h"
#include "platform/transport/caller_line.h"

namespace platform {

using LineMaker = std::function<std::unique_ptr<CallerLine>(int fd)>;

struct BoardSetup {
  LiveSetup live;           // system directory, module folder, settings (node is set per call)
  std::string dial;         // where callers dial, for the consoles ("telnet 127.0.0.1 2323")
  std::string ssh;          // the SSH port and host key's fingerprint for the consoles; "" when off
  std::string listen_host;  // the address listened on
  int hung_seconds = 0;     // no sign of life this long: the call process is killed (0: from IdleSeconds)
  std::vector<int> node_lock_fds;  // the board's hold on each node (node 1 first); a call keeps only its own
  // On SIGHUP (systemctl reload): what reads its files again (the browser
  // page's certificate and key); callers stay on.
  std::function<void()> reload;
  // A board of one node (`wendahost node`): only this node takes calls, a
  // caller who finds it busy is told so in these words, and the board stops
  // when its console (attach_console) is gone; 0: every node.
  int only_node = 0;
  std::string busy_text;
};

// A dated line on standard error, which is the board's log; its call
// processes and the board's own setting-up write theirs the same way.
void board_log(const std::string &line);

class Board : private HubNodes {
 public:
  explicit Board(BoardSetup setup);
  ~Board();
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Open the consoles' socket; false with the reason (another board runs on this directory...).
  bool open_console_socket(std::string &error);
  void add_listener(int fd, const std::string &transport, std::function<int()> accept, LineMaker make_line);
  // A console connected from the start (one end of a socket pair made by
  // whoever started the board), greeted as one that knocked on the socket.
  void attach_console(int fd);
  // Fork the processes that fork the calls, once every listener is added
  // (run() does it if this was not called).
  void start_spawners();
  // Serve until a stop (a console's, or SIGTERM / SIGINT / SIGHUP); 0 on a clean stop.
  int run();
  int nodes() const { return static_cast<int>(slots_.size()); }

 private:
  struct Slot {
    bool taken = false;  // from the call's order to its end
    pid_t pid = 0;       // its process, once it was forked
    int spawner = -1;    // the spawner that forked it; -1: the board
    std::unique_ptr<FrameChannel> link;
    CallReport status;  // what the call said last
    int64_t call_id = 0;
    std::string transport, peer, how, caller;
    std::chrono::system_clock::time_point started{};
    std::chrono::steady_clock::time_point heard{};
    bool killed = false;
    bool paging = false;
    bool watched = false;
    bool writing = false;  // the link's descriptor is watched for room to write
    uint64_t serial = 0;   // which call of the node a hang check is for
    int alerts = 0;        // alert commands the call asked the board for
  };
  // When a node's call is next checked for a hang.
  struct HangCheck {
    std::chrono::steady_clock::time_point at;
    int node;
    uint64_t serial;
    bool operator>(const HangCheck &o) const { return at > o.at; }
  };
  struct Listener {
    int fd;
    std::string transport;
    std::function<int()> accept;
    LineMaker make_line;
  };
  // A caller waiting for a busy line's process to tell them.
  struct Untold {
    int fd;
    LineMaker make_line;
    const char *text;
  };

  int free_node() const;
  bool take_call(int fd, size_t way);
  void tell_held_busy();
  void fence_here(const std::string &who);
  [[noreturn]] void serve_call_here(int node, int way, int fd, int link_fd, bool scroll_lock);
  pid_t fork_call(int node, int way, int fd, int link_fd);
  int order_call(int node, int way, int fd, int link_fd);
  void start_call(int node, int way, int fd, const std::string &peer);
  void call_started(int node, pid_t pid);
  void read_spawner(size_t index);
  void spawner_report(size_t index, const SpawnReport &report);
  void spawner_gone(size_t index);
  bool tell_busy(int fd, LineMaker make_line);
  void close_board_fds_in_child(int keep_a, int keep_b, int own_node = 0);
  void reap();
  void reload();
  void call_over(int node, int status);
  void read_link(int node);
  void link_frame(int node, const Frame &frame);
  void update_watches();
  void update_watch(int node);
  void check_hung();
  void shell_for(int node);
  void shell_over(int node, const std::string &why) override;
  void note_alive();
  bool calls_to_note() const;
  int hung_limit() const;
  void watch(int fd, uint32_t events, uint64_t key);
  void unwatch(int fd);
  void serve(uint64_t key, uint32_t events);
  void take_callers(size_t listener);
  bool accept_on_spare(size_t listener);
  void keep_spare();
  void pause_accepts();
  void resume_accepts();
  void link_event(int node, uint32_t events);
  void send_link(int node, const std::string &bytes);
  void watch_writes();
  int next_wait_ms();
  bool spawn_teller(int fd, LineMaker make_line, const char *text);
  bool fork_tellers(std::vector<Untold> callers);
  void log(const std::string &line) override;
  void finish_lost_page(int node, const Slot &slot);
  void run_alert_for(int node, const Order &order);
  std::optional<std::string> start_page_alert(int node, bool answered, const std::string &caller,
                                              const std::string &reason, const std::string &outcome);
  void stop_calls();
  HubSetup hub_setup();
  // What the consoles' hub asks of the board's nodes.
  std::vector<NodeRow> rows() override;
  bool serves(int node) const override {
    return node >= 1 && node <= nodes() && (!setup_.only_node || node == setup_.only_node);
  }
  bool busy(int node) const override { return serves(node) && slots_[static_cast<size_t>(node - 1)].taken; }
  void keys(int node, const Frame &frame) override;
  void order(int node, const Order &order) override;
  void viewing_changed() override { update_watches(); }
  void scroll_lock(bool on) override;
  void stop() override;
  int local_login() override;
  std::string melody() override;
  void watch(int fd, bool writes) override;

  BoardSetup setup_;
  std::vector<Slot> slots_;  // node n is slots_[n - 1]
  std::vector<Listener> listeners_;
  std::vector<std::unique_ptr<CallSpawner>> spawners_;
  size_t next_spawner_ = 0;
  std::set<pid_t> busy_pids_;
  std::deque<Untold> untold_;
  // Callers of a board of one who came while its node was taken: served
  // next if it comes free in time, else told it is busy.
  struct Held {
    int fd;
    size_t way;
    std::chrono::steady_clock::time_point until;
  };
  std::deque<Held> held_;
  std::unordered_map<pid_t, int> call_pids_;  // a call process's node
  std::priority_queue<HangCheck, std::vector<HangCheck>, std::greater<HangCheck>> hang_checks_;
  uint64_t serials_ = 0;
  int epoll_ = -1;
  int reserve_fd_ = -1;         // let go of to accept, and tell, a caller when every descriptor is taken
  // Accepts that failed for descriptors wait until then, not to be retried at every turn.
  std::optional<std::chrono::steady_clock::time_point> accepts_resume_;
  std::vector<int> written_;    // nodes whose links were sent to in this turn
  bool child_ended_ = false;
  int console_fd_ = -1;
  std::filesystem::path socket_path_;
  CallLog calls_;
  bool stop_ = false;
  std::chrono::steady_clock::time_point noted_alive_{};
  ConsoleHub hub_;  // the sysop's consoles
};

}  // namespace platform
