// The sysop's console for a browser: the board's console (board_console_core.h)
// attached to the board's console socket like any other, drawn as terminal
// bytes for the page's xterm.js (80 x 26: the screen and the status line),
// with word for the page itself of each new page (its notification and
// melody, or its card alone when it is quiet) and of the console's end. A
// phone held upright shows the console as text rather than as the screen,
// so the page is also sent what the board knows as data: the node table,
// the console's mode, the sysop's messages and the viewed node's chat, line
// by line as the transcript records it. The browser gateway relays it all.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/board_console_core.h"
#include "platform/console/console_drawing.h"
#include "platform/console/console_protocol.h"
#include "platform/transport/web_console_port.h"

namespace platform {

class WebConsole : public WebConsoleLink {
 public:
  using MelodySink = std::function<void(const std::string &wav)>;
  // Attach to the board of sysdir for the holder; null with the reason in error.
  static std::unique_ptr<WebConsole> attach(const std::filesystem::path &sysdir, const ConsoleHolder &holder,
                                            MelodySink melody, std::string &error);
  WebConsole(int fd, const std::filesystem::path &sysdir, MelodySink melody);

  int fd() const override { return channel_.fd(); }
  bool wants_write() const override { return channel_.wants_write(); }
  bool ready(bool readable, bool writable) override;
  void keys(std::string_view bytes) override;
  void control(std::string_view json) override;
  int timer_ms() const override;
  void tick() override;
  std::string take_terminal() override { return std::exchange(terminal_, {}); }
  std::vector<std::string> take_messages() override { return std::exchange(messages_, {}); }
  // Take one frame from the board (what ready() does for each frame read).
  void board_frame(const Frame &frame);

 private:
  void redraw();
  void tell_pages();
  void tell_board();
  void tell_mode();
  void tell_chat(const Frame &frame);
  void tell(const nlohmann::json &message);
  void finish();

  FrameChannel channel_;
  MelodySink melody_;
  BoardConsoleCore core_;
  ConsoleDrawing drawing_;
  std::string terminal_;
  std::vector<std::string> messages_;
  std::chrono::steady_clock::time_point last_key_{};
  bool over_ = false;
  std::string told_mode_;  // the mode the page last heard of
};

}  // namespace platform
