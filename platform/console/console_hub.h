// The sysop's consoles of whatever serves nodes (the board, a door): it
// admits them on a listening socket, reads their frames, keeps which node
// each views, and sends them the table, the viewed nodes' screens and chat,
// the bells and the notices. What a console asks of a node's call (keys, a
// hang-up, a lock-out, a local login, Scroll Lock, a stop) goes to whoever
// owns the nodes through HubNodes; the hub keeps no node and does no I/O
// of its own but on the consoles' sockets, whose waiting it leaves to the
// owner's loop (HubNodes::watch).
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/console/console_gate.h"
#include "platform/console/console_order.h"
#include "platform/console/console_protocol.h"
#include "platform/console/console_table.h"
#include "platform/storage/call_log.h"

namespace platform {

// Who the consoles belong to and what the table says of the board.
struct HubSetup {
  std::filesystem::path sysdir;
  nlohmann::json hello = nlohmann::json::object();  // the greeting besides version and sysdir (a door's "door")
  std::string dial, ssh, sound, sysop;              // for the table, UTF-8
  int msg_area = 1;                                 // where the sysop's messages are counted
  ConsoleGate gate;                                 // who may attach
  std::string served = "board";                     // what the consoles serve, as their refusals name it ("door")
  size_t most_consoles = 0;                         // 0: as many as come
  CallLog *calls = nullptr;                         // the last calls for the table; none: no list
};

// What the hub asks of whoever owns the nodes.
class HubNodes {
 public:
  virtual ~HubNodes() = default;
  // The nodes served, lowest first, as the table shows them.
  virtual std::vector<NodeRow> rows() = 0;
  // Whether node is one of those served, and whether a call is on it.
  virtual bool serves(int node) const = 0;
  virtual bool busy(int node) const = 0;
  // A viewing console's Keys frame for the node's call.
  virtual void keys(int node, const Frame &frame) = 0;
  // Hang up or lock out the caller of a busy node.
  virtual void order(int node, const Order &order) = 0;
  // The set of viewed nodes may have changed (viewed() says which are).
  virtual void viewing_changed() = 0;
  // Scroll Lock is now on (or off) for every node.
  virtual void scroll_lock(bool on) = 0;
  // The sysop stops whatever the consoles serve.
  virtual void stop() = 0;
  // A local login on a free node: its number, 0 when every node is busy, -1 when there are none to offer.
  virtual int local_login() { return -1; }
  // The sysop's shell a node's call waited for is over (why: why none ran, or "").
  virtual void shell_over(int node, const std::string &why) { (void)node, (void)why; }
  // The page melody as a WAV file ("" when there is none).
  virtual std::string melody() { return ""; }
  // Wait for fd to be readable (and writable, with writes) in the owner's loop, and hand its events to event().
  virtual void watch(int fd, bool writes) = 0;
  // A line for the owner's log.
  virtual void log(const std::string &line) { (void)line; }
};

class ConsoleHub {
 public:
  ConsoleHub(HubSetup setup, HubNodes &nodes) : setup_(std::move(setup)), nodes_(nodes) {}
  ~ConsoleHub();
  ConsoleHub(const ConsoleHub &) = delete;
  ConsoleHub &operator=(const ConsoleHub &) = delete;

  // Admit the consoles that wait on the listening socket; false when descriptors ran out.
  bool accept(int listen_fd);
  // A console connected already (its peer let in): greeted, and served from now on.
  void attach(int fd, const std::string &who);
  // What a console's (or a refused console's) descriptor has, or room to write to it.
  void event(int fd, uint32_t epoll_events);
  // Consoles that went away are forgotten; a shell one ran is over.
  void drop_closed();
  // Every console's descriptor watched for room exactly where bytes wait.
  void watch_writes();
  // The table to every console when it changed (at most every tenth of a
  // second) and once a second for its clocks.
  void send_tables();
  // ms until the next table is due; -1 with no console.
  int next_table_ms() const;
  // Something the table shows changed: it goes out soon.
  void changed() { dirty_ = true; }
  // The calls log has a new call or end: read again for the next table.
  void calls_changed() {
    last_calls_.reset();
    dirty_ = true;
  }

  // A node's Screen frame: to its viewers, and kept for the next to view it.
  void screen(int node, const std::string &bytes);
  // A node's Chat frame's text: to its viewers, the open chat kept for a later one.
  void chat(int node, nlohmann::json text);
  // Bytes for every console (a bell).
  void to_all(const std::string &bytes);
  // Bytes for the consoles viewing node (a call's line for the sysop).
  void to_viewers(int node, const std::string &bytes);
  // A node's call is over, or begins: what the hub kept of the last one goes.
  void node_free(int node);
  // Whether some console views node.
  bool viewed(int node) const;
  // Alt-J on a node: the sysop's shell on the console that keyed the node last, if it still views it.
  bool start_shell(int node);

  bool scroll_lock() const { return scroll_lock_; }
  // Scroll Lock for every node and console; the owner hears of a change.
  void set_scroll_lock(bool on);

  bool empty() const { return consoles_.empty(); }
  // Every descriptor of the hub's (for a forked child to close).
  std::vector<int> descriptors() const;
  // The table as the consoles get it.
  ConsoleTable table();
  // Wait up to ms for the consoles to take what is queued for them.
  void drain(int ms);

 private:
  struct Console {
    std::unique_ptr<FrameChannel> channel;
    int viewing = 0;
    std::string holder;  // "NAME from WHERE" of a console that said for whom (the browser's)
    uint64_t id = 0;     // which console, as keyed_by_ and shell_by_ name it
    bool writing = false;
  };
  // What the hub keeps of a node while consoles may ask for it.
  struct Kept {
    std::string screen;  // the last Screen frame, while a console views the node
    std::deque<nlohmann::json> chat_lines;
    std::map<std::string, nlohmann::json> chat_typing;
    bool chat_open = false;
    uint64_t keyed_by = 0;  // the console that sent the node its last keys
    uint64_t shell_by = 0;  // the console running the sysop's shell the call waits for
  };
  void refuse(int fd, const std::string &why);
  void refused_read(int fd);
  void read_console(Console &console);
  void console_frame(Console &console, const Frame &frame);
  void order_from_console(Console &console, const Order &order);
  void view(Console &console, int node);
  void replay_chat(Console &console, int node);
  void refresh_counts();

  HubSetup setup_;
  HubNodes &nodes_;
  std::vector<Console> consoles_;
  std::map<int, Kept> kept_;
  std::deque<int> refused_;  // refused consoles, until they hang up
  uint64_t console_ids_ = 0;
  bool scroll_lock_ = false;
  bool dirty_ = true;
  std::chrono::steady_clock::time_point table_sent_{}, counted_{};
  std::optional<std::vector<CallRecord>> last_calls_;  // none: read anew for the next table
  int messages_ = 0, unread_ = 0;
};

}  // namespace platform
