// The sysop's reach beyond the console: PageCommand= when a real page begins
// and PageAnsweredCommand= when it ends, run detached with the page's
// details in their environment, so that nothing a caller types can become
// part of a command line.
#include <string>

#include "platform/services/alert_command.h"
#include "platform/services/host_settings.h"
#include "platform/services/node.h"
#include "platform/terminal/cp437.h"

namespace platform {
namespace {
// The word for a page melody's result.
const char *page_outcome(int outcome) {
  switch (outcome) {
    case 0: return "unanswered";
    case 'A': return "refused";
    case 'C': return "answered";
    case 1: return "not played";
    default: return "ended";
  }
}
}  // namespace

// WENDA_NODE, WENDA_CALLER, WENDA_REASON, WENDA_BOARD as UTF-8.
std::vector<std::pair<std::string, std::string>> Node::page_environment(const std::string &reason) const {
  return page_alert_environment(tree_.root(), setup_.node, cp437_to_utf8(values_.HostUser.UserName),
                                cp437_to_utf8(reason));
}

// Start one alert command and tell the observer; its failure is only noted.
void Node::run_alert_command(const char *setting, const std::string &command, int seconds,
                             std::vector<std::pair<std::string, std::string>> extra) {
  if (command.empty()) return;
  std::string error;
  AlertCommand c = alert_command_of(setting, command, seconds, tree_.root(),
                                    stamp() + " [node " + std::to_string(setup_.node) + "] ", std::move(extra), error);
  if (error.empty()) error = start_alert_command(c);
  nlohmann::json env = nlohmann::json::object();
  for (const auto &[name, value] : c.extra) env[name] = value;
  nlohmann::json event = {{"setting", setting}, {"argv", c.argv}, {"env", env}, {"started", error.empty()}};
  if (!error.empty()) {
    event["error"] = error;
    log(std::string(setting) + " was not started: " + error);
  }
  observer_.event("page_command", event);
}

// The sysop is being alerted: PageCommand.
void Node::page_begin(const char *reason) {
  page_ = reason ? reason : "";
  last_page_reason_ = *page_;
  HostSettings settings = read_host_settings(tree_.root());
  run_alert_command("PageCommand", settings.page_command, settings.page_command_seconds, page_environment(*page_));
}

// The alert is over: PageAnsweredCommand, told how it ended.
void Node::finish_page(const char *outcome) {
  if (!page_) return;
  std::string reason = *page_;
  page_.reset();
  HostSettings settings = read_host_settings(tree_.root());
  auto env = page_environment(reason);
  env.emplace_back("WENDA_OUTCOME", outcome);
  run_alert_command("PageAnsweredCommand", settings.page_answered_command, settings.page_command_seconds,
                    std::move(env));
}

// The open page's reason; a quiet page opens none, so its reason is read
// from the middle of the alert box it drew on the local screen (row 11,
// inside the box's borders); then the last unanswered page's.
std::string Node::page_reason() const {
  if (page_) return *page_;
  if (local_box_up()) {
    std::string reason;
    for (int column = 8; column < 72; ++column) reason += static_cast<char>(local_.at(column, 11).ch);
    size_t first = reason.find_first_not_of(' '), last = reason.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : reason.substr(first, last - first + 1);
  }
  return values_.HostPageReason;
}

// The page melody's result ends the page.
void Node::page_end(int outcome) { finish_page(page_outcome(outcome)); }

// A page or a chat still open when the call ends gets its end from the host.
// A page's outcome keeps the words its command's scripts know; a transcript
// says what the calls log says of the same end.
void Node::end_call_notices(End end, const char *said) {
  const char *how = end == End::HungUp ? "hung up" : end == End::CallerGone ? "caller gone" : "ended";
  finish_page(how);
  close_transcript(end == End::Returned ? "closed" : said ? said : how);
}

}  // namespace platform
