// The sysop's console: this terminal shows the node's local screen model
// (what only the local screen gets included) and a status line below it.
// It puts the terminal into raw mode and gives it back on every way out:
// a normal end, Ctrl-C, a termination signal or a crash. On a terminal that
// cannot position the cursor (TERM=dumb, or not a terminal at all) it only
// prints status changes and log lines.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console/call_console.h"
#include "platform/console/console_drawing.h"
#include "platform/terminal/screen.h"

namespace platform {

class SysopConsole : public CallConsole {
 public:
  // ctrl_c_is_a_key: Ctrl-C comes in as a key (0x03) rather than as a stop:
  // the board's consoles give it to a viewed node and ask before a stop.
  SysopConsole(int in_fd, int out_fd, bool ctrl_c_is_a_key = false);
  ~SysopConsole();
  SysopConsole(const SysopConsole &) = delete;
  SysopConsole &operator=(const SysopConsole &) = delete;

  // The sysop's keyboard, or -1 when there is none to read.
  int input_fd() const override { return in_fd_; }
  // A plain read of the keyboard.
  std::optional<std::string> read_keys() override;
  bool drawing() const override { return drawing_; }
  // Readable when a signal arrived (resize, stop); call woke() then.
  int wake_fd() const override;
  void woke() override;
  // Ctrl-C or a termination signal asked the node to stop.
  static bool stop_signalled();
  bool stop_requested() const override { return stop_signalled(); }
  // The terminal changed its size since the last look (and forget it).
  bool resized();

  // Bring the terminal up to the screen and the status line.
  void show(const Screen &local, const std::string &status) override;
  // A line for the sysop outside the screen (dumb consoles only).
  void note(const std::string &line) override;
  // The plain caller's side of a local login (dumb consoles only).
  void caller_text(std::string_view bytes) override;
  // Menu function 7: the sysop's shell with the terminal restored, then a full redraw.
  void run_shell() override;
  // The real Scroll Lock LED on a Linux virtual console; nothing elsewhere.
  std::optional<bool> scroll_lock_led() const;
  // Scroll Lock: the LED where there is one, else the F12 stand-in; it lasts from call to call.
  bool scroll_lock() const override;
  // F12 flips the stand-in; on a virtual console the real key rules.
  void toggle_scroll_lock() override;
  void set_scroll_lock(bool on) { scroll_lock_standin_ = on; }
  // The terminal's size, columns and rows.
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void enter();
  void leave();
  void write_out(const std::string &bytes);
  void measure();

  int in_fd_, out_fd_;
  bool tty_ = false, drawing_ = false;
  bool scroll_lock_standin_ = false;
  bool ctrl_c_is_a_key_ = false;
  bool mid_line_ = false;  // a local login's text left the cursor inside a line
  int width_ = 80, height_ = 26;
  bool full_redraw_ = true;
  bool resized_ = false;
  ConsoleDrawing drawing_view_;
};

}  // namespace platform
