// Reading WENDAHOST.INI.
#include "platform/services/host_settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/node_folders.h"
#include "platform/base/system_tree.h"
#include "platform/storage/ini_file.h"

namespace platform {
namespace {
// A whole non-negative number, or the fallback.
int number_or(const std::string &text, int fallback) {
  // Nine digits at most keep the number inside an int, so atoi cannot overflow. "007" gives 7,
  // while "-5", "+5" and "1000000000" give the fallback.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return std::atoi(text.c_str());
}
}  // namespace

// WENDAHOST.INI of the board.
std::filesystem::path host_settings_file(const std::filesystem::path &sysdir) {
  return SystemTree(sysdir).file("WENDAHOST.INI");
}

// Each key read once; a key left empty keeps its default.
HostSettings read_host_settings(const std::filesystem::path &sysdir) {
  std::filesystem::path file = host_settings_file(sysdir);
  HostSettings s;
  std::string sysop = ini_read_value(file, "SysopName");
  if (!sysop.empty()) s.sysop_name = sysop;
  std::string listen = ini_read_value(file, "Listen");
  if (!listen.empty()) s.listen = listen;
  // An empty SshListen= or WebListen= turns that transport off; a missing key keeps the default.
  if (ini_has_key(file, "SshListen")) s.ssh_listen = ini_read_value(file, "SshListen");
  if (ini_has_key(file, "WebListen")) s.web_listen = ini_read_value(file, "WebListen");
  // These three start out as empty strings, so an empty value can be stored without a test.
  s.web_tls_cert = ini_read_value(file, "WebTlsCert");
  s.web_tls_key = ini_read_value(file, "WebTlsKey");
  s.web_origins = ini_read_value(file, "WebOrigins");
  // The field's own default goes in as the fallback, so "abc" leaves 720 in place.
  s.console_session_minutes = number_or(ini_read_value(file, "ConsoleSessionMinutes"), s.console_session_minutes);
  // "0" passes number_or as a whole number, so the lower limit of one minute has to be set here.
  if (s.console_session_minutes < 1) s.console_session_minutes = 1;
  std::string sound = ini_read_value(file, "Sound");
  if (!sound.empty()) s.sound = sound;
  // These numbers get no lower limit, so a 0 in the file is kept as 0.
  s.max_pages = number_or(ini_read_value(file, "MaxPages"), s.max_pages);
  s.page_length = number_or(ini_read_value(file, "PageLength"), s.page_length);
  s.msg_area = number_or(ini_read_value(file, "SysopMsgArea"), s.msg_area);
  s.idle_seconds = number_or(ini_read_value(file, "IdleSeconds"), s.idle_seconds);
  s.idle_warning_seconds = number_or(ini_read_value(file, "IdleWarningSeconds"), s.idle_warning_seconds);
  s.board_name = ini_read_value(file, "BoardName");
  s.page_command = ini_read_value(file, "PageCommand");
  s.page_answered_command = ini_read_value(file, "PageAnsweredCommand");
  s.page_command_seconds = number_or(ini_read_value(file, "PageCommandSeconds"), s.page_command_seconds);
  // "0" becomes 1 second, while "-5" has already fallen back to 30.
  if (s.page_command_seconds < 1) s.page_command_seconds = 1;
  std::string transcripts = ini_read_value(file, "ChatTranscripts");
  // On unless refused: any word starting with N or n turns it off, but a zero must be the whole
  // value, so "00" leaves it on.
  s.chat_transcripts = !(transcripts.rfind('N', 0) == 0 || transcripts.rfind('n', 0) == 0 || transcripts == "0");
  std::string multiple = ini_read_value(file, "MultipleLogins");
  // Off unless granted: only the first character counts, so "yes" and "10" turn it on and "true"
  // does not.
  s.multiple_logins = !multiple.empty() && (multiple[0] == 'Y' || multiple[0] == 'y' || multiple[0] == '1');
  int nodes = number_or(ini_read_value(file, "Nodes"), s.nodes);
  // A 0 keeps the default of 4 instead of being raised to 1; a number too high is cut to
  // kHighestNode.
  if (nodes >= 1) s.nodes = std::min(nodes, kHighestNode);
  // 0 is kept here, as it means no limit.
  s.login_seconds = number_or(ini_read_value(file, "LoginSeconds"), s.login_seconds);
  s.door_sysop_level = number_or(ini_read_value(file, "DoorSysopLevel"), s.door_sysop_level);
  return s;
}

}  // namespace platform
