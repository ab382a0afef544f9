// One node of the host during one call: the two screens, the keys of both
// sides, the files of the system tree, and every host service a module
// calls. Where keys come from and what is done with the caller's bytes are
// the business of the KeyFeed and the NodeObserver, so the same node serves
// a scripted run, a telnet caller and a local login.
#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "platform/base/clock.h"
#include "platform/terminal/encoder.h"
#include "platform/storage/message_base.h"
#include "platform/terminal/screen.h"
#include "platform/services/sound.h"
#include "platform/base/system_tree.h"

namespace platform {

class ChatBase;
class ChatHold;

// Thrown from a host service when the call is over; it unwinds the host's
// frames only, the module's are left by module_boundary.h.
struct CallEnded {
  enum class Why { HungUp, CallerGone } why;
  const char *how = nullptr;  // the words for a page or chat it ends, when not the why's own
};

// What the node waits for: any key, a pause (only Alt keys and snapshots
// reach it), or a melody (local keys stop it; caller keys wait their turn).
enum class Want { Key, Pause, Melody };

struct InputEvent {
  enum class Kind { Caller, Local, Alt, Snap } kind;
  int code = 0;  // the key; for Alt the scan code * 256
  // The key came in one burst with the key before it from the same side, as
  // a client in line mode sends a whole line with its Enter.
  bool chained = false;
};

class KeyFeed {
 public:
  virtual ~KeyFeed() = default;
  // The next event that fits want, waiting at most timeout_ms (-1: no limit);
  // nothing when the time ran out. Throws CallEnded when the caller is gone.
  virtual std::optional<InputEvent> next(Want want, int timeout_ms) = 0;
  // A caller's one-key answer was taken: give a key sent with it (a line end
  // that a client writes a moment after the letter) a short time to arrive,
  // marked chained, before the node answers. Nothing is taken from the queue.
  virtual void settle_after_answer() {}
};

class NodeObserver {
 public:
  virtual ~NodeObserver() = default;
  // The record of what the node did, in order, for a scripted run and its
  // cases to read. Nothing steers by it: what a call acts on has a hook of
  // its own below, raised beside the record.
  virtual void event(const std::string &op, const nlohmann::json &data) { (void)op, (void)data; }
  virtual void snap() {}
  virtual void caller_bytes(std::string_view bytes) { (void)bytes; }
  virtual void log_line(const std::string &line) { (void)line; }
  // The sysop and the caller are in a chat, from chat_started to chat_ended.
  virtual void chat_started() {}
  virtual void chat_ended() {}
  // The chat's text as it goes, for a console that shows it as text: what
  // "open" (a chat begins), "typing" (a side's line after each key), "line"
  // (a finished line, as the transcript records it) or "close"; side
  // HOST_CHAT_SYSOP or HOST_CHAT_CALLER, text UTF-8.
  virtual void chat_text(const std::string &what, int side, const std::string &text) { (void)what, (void)side, (void)text; }
  // Menu function 7: the sysop's shell on the local console.
  virtual void shell() {}
  // The caller's connection is to be closed.
  virtual void hang_up() {}
  // An Alt key that no module handler took: the host's own function for it.
  virtual void sysop_key(int code) { (void)code; }
};

struct NodeSetup {
  std::filesystem::path sysdir;
  std::filesystem::path module_folder;
  int node = 1, nodes = 1;
  std::string user = "Test Caller", first_name, sysop = "The Sysop";
  uint32_t flags = HOST_FLAG_ANSI;
  int screen_length = 24;
  uint16_t level = 10;
  int baud = 38400;
  int page_count = 0, max_pages = 3, page_length = 20, msg_area = 1;
  bool scroll_lock = false;
  int video_mode = 3;
  Charset charset = Charset::Utf8;
  std::string terminal_type;  // as the caller's client gave it; "" not known
  int columns = 0;            // the caller's window width; 0 not known (the screen's 80)
  Palette palette = kDefaultPalette;
};

class Node {
 public:
  enum class End { Returned, HungUp, CallerGone };

  Node(const NodeSetup &setup, Clock &clock, KeyFeed &keys, NodeObserver &observer);
  ~Node();
  Node(const Node &) = delete;
  Node &operator=(const Node &) = delete;

  // Run a module to its end; result gets its return value.
  End run(const std::string &module, const std::vector<std::string> &args, int *result);
  // Run an entry that is already loaded, under the name module.
  End run_entry(HostModuleMain entry, const std::string &module, const std::vector<std::string> &args,
                int *result);

  const Screen &caller_screen() const { return caller_; }
  const Screen &local_screen() const { return local_; }
  HostValueBlock &values() { return values_; }
  const SystemTree &tree() const { return tree_; }
  void set_local_listener(ScreenListener *listener) { local_.set_listener(listener); }
  void set_scroll_lock(bool on) { scroll_lock_ = on; }
  // Where melodies are heard; silence until one is given.
  void set_sound(Sound *sound) { sound_ = sound; }
  bool scroll_lock() const { return scroll_lock_; }
  Encoder &caller_encoder() { return encoder_; }
  bool in_chat() const { return in_chat_; }
  // Outside a chat, the module drew on the local screen alone and has shown
  // the caller nothing since: the page's alert box is up (loud or quiet).
  bool local_box_up() const { return local_box_up_ && !in_chat_; }
  // The reason of a real page whose PageAnsweredCommand is still owed.
  const std::optional<std::string> &open_page() const { return page_; }
  // An Alt key of the sysop is being served (a hang-up now is the sysop's).
  bool in_sysop_key() const { return in_sysop_key_; }
  // The module running now (the innermost one), or "" between modules.
  std::string module() const { return running_.empty() ? std::string() : running_.back(); }
  // The reason of the page the sysop is alerted to now (code page 437): a
  // real page's own, else the one a quiet page's box shows, else that of
  // the last page that went unanswered.
  std::string page_reason() const;
  // The caller is in the host's message editor.
  bool in_editor() const { return in_editor_; }
  // What the outermost module's run has asked so far, for where a call
  // stands: a yes/no question came after the caller typed a line or saw a
  // host screen (a module's offer that follows its first prompts), or the
  // module waits for an Enter it sent as a text of its own (its last screen).
  bool asked_after_answers() const { return asked_after_answers_; }
  bool at_final_enter() const { return at_final_enter_; }

  // The caller's window width, which the host's own texts and editor keep within.
  void set_caller_columns(int columns) { setup_.columns = columns; }
  // The host's own text (a notice, a question), its rows broken at word ends
  // for the caller's window, from where the caller's cursor stands.
  void say(std::string_view text);

  // The services behind the host table.
  void print(std::string_view text);
  void set_color(int color);
  void goto_xy(int column, int row);
  void clear_eol();
  int wait_key();
  int key_was_remote() const { return remote_; }
  int wait_key_in(const char *set);
  void input_line(char *buffer, int maximum, int mode);
  int ask_yes_no(int default_yes);
  void start_list();
  int list_line();
  void sleep(int ms);
  void log(const std::string &text);
  HostTime time() const { return clock_.now(); }
  int64_t now_ms() const { return clock_.now_ms(); }
  int show_file(const char *name, const char *keys);
  int play_music(const char *name, const char *stop_keys);
  void menu_function(int number, const char *data);
  void install_handler(int type, HostKeyHandler handler, void *context);
  void remove_handler(int type, HostKeyHandler handler, void *context);
  [[noreturn]] void hang_up();
  // The caller's terminal cursor where the model's stands, sent: a line end
  // the screen model holds reaches the terminal before the line closes.
  void settle_caller();
  void redraw_caller();
  void chat_start();
  void chat_end();
  int read_msg_area(int area, HostMsgAreaRecord *record);
  void message_editor();
  void message_tagline(const char *text) { tagline_ = text ? text : ""; }
  void post_message(const char *from, const char *to, const char *subject, int area, int is_private);
  void ini_read(const char *file, const char *key, char *buffer, int capacity);
  void ini_write(const char *file, const char *key, const char *value);
  int file_open(const char *path, int mode);
  char *file_gets(int handle, char *buffer, int size);
  int file_read(int handle, void *buffer, int size);
  int file_write(int handle, const void *data, int size);
  void file_close(int handle);
  int file_exists(const char *path);
  int file_delete(const char *path);
  int file_replace(const char *path, const void *data, int size);
  void interrupt(int number, HostRegisters *registers);
  uint8_t peek(uint16_t segment, uint16_t offset);
  void poke(uint16_t segment, uint16_t offset, uint8_t value);
  // A real page as the module tells of it: the sysop's alert commands run.
  void page_begin(const char *reason);
  void page_end(int outcome);
  // A chat as the module tells of it: the transcript in CHATS.DB.
  void chat_open(int kind);
  void chat_line(int side, const char *text);
  void chat_close();
  void chat_typing(int side, const char *text);

 private:
  // A flag set for a stretch of the node's work, cleared however it ends (a throw included).
  struct ClearOnExit {
    bool &flag;
    ~ClearOnExit() { flag = false; }
  };
  struct Handler {
    HostKeyHandler fn;
    void *context;
  };
  struct OpenFile {
    FILE *file;
    bool text;
    std::filesystem::path replaces;  // a rewrite: renamed over this file when closed
  };

  void flush_caller();
  void handle_side_event(const InputEvent &event);
  bool swallows(const InputEvent &event);
  int key_of_set(const char *set);
  int answered(int key);
  void sysop_key(int code);
  void wait_enter();
  void pause_for(int ms, Want want, const char *stop_keys, int *stopped);
  std::optional<std::filesystem::path> real_path(const char *dos_path, const char *what);
  std::filesystem::path ini_path(const char *file);
  void toggle_flag(uint32_t bit, const char *data, const char *what);
  std::string node_file(const char *name) const;
  std::optional<std::filesystem::path> keep_unsaved(const std::filesystem::path &handoff);
  std::string editor_line(std::string &carry, bool last_line, bool &last_full);
  std::string stamp() const;
  void run_nested(const char *data);
  void run_alert_command(const char *setting, const std::string &command, int seconds,
                         std::vector<std::pair<std::string, std::string>> extra);
  std::vector<std::pair<std::string, std::string>> page_environment(const std::string &reason) const;
  void finish_page(const char *outcome);
  void close_transcript(const char *how);
  void end_call_notices(End end, const char *how = nullptr);

  NodeSetup setup_;
  Clock &clock_;
  KeyFeed &keys_;
  NodeObserver &observer_;
  SystemTree tree_;
  HostValueBlock values_{};
  Screen caller_, local_;
  Encoder encoder_;
  int remote_ = 0;
    // A one-key answer came from this side: the line end a client sent with it
  // still belongs to it.
  std::optional<InputEvent::Kind> answer_side_;
  bool scroll_lock_ = false;
  bool in_chat_ = false;
  bool local_box_up_ = false;
  bool in_sysop_key_ = false;
  bool in_editor_ = false;
  bool typed_line_ = false, shown_screen_ = false, asked_after_answers_ = false, at_final_enter_ = false;
  int list_lines_ = 0;
  bool list_nonstop_ = false;
  int depth_ = 0;
  std::vector<std::string> running_;  // module names, outermost first
  std::vector<Handler> handlers_;
  std::map<int, OpenFile> files_;
  int next_handle_ = 1;
  std::string tagline_;
  std::optional<std::string> page_;  // the reason of the real page under way
  std::string last_page_reason_;     // the reason a chat that answers a page is about
  std::unique_ptr<ChatBase> chats_;  // open while a chat is recorded
  std::unique_ptr<ChatHold> chat_hold_;
  int64_t chat_id_ = 0;
  std::unique_ptr<Sound> silence_ = make_silence();
  Sound *sound_ = silence_.get();
};

// The C table whose entries reach the node that is running a module.
const HostOperationTable &host_operation_table();

}  // namespace platform
