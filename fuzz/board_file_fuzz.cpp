// One board file damaged at will, then read the ways a call reads it: the
// shared reader or host service directly, with the promises it makes, and
// whole calls of WendaChat and WENDACFG on the board (paging, the chat, the
// message to the sysop, each editor). Built once per reader: FUZZ_READER
// names the row of the table below.
#define WENDA_MODULE
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "platform/services/melody.h"
#include "shared/hotstring_file.h"
#include "shared/language_texts.h"
#include "shared/melody_file.h"
#include "shared/text_lines.h"
#include "shared/user_list_file.h"

namespace {
using Keys = std::vector<std::string>;

std::string_view g_data;  // the file of the input in progress

// A board path as the modules form it.
std::string sys_path(const char *relative) { return std::string(HostSysDir) + relative; }

// WendaChat: a page answered with a chat (melody chosen first, hotstrings typed).
const Keys kPageAndChat = {"r:Please chat\r", "r:c", "r:1\r", "r:y", "l:c", "r:brb lol thx imho ok\r",
                           "l:hello there brb\r", "l:\u001b", "r:\r", "r:\r"};
// WendaChat: an unanswered page and a message to the sysop.
const Keys kPageAndMessage = {"r:Please chat\r", "r:y", "l:a", "r:y", "r:Hello sysop\r", "r:/S\r", "r:\r", "r:\r"};
// WendaChat: the sysop breaks in with a chat.
const Keys kForcedChat = {"l:hello there\r", "r:brb lol\r", "l:x\b\by", "l:\u001b"};

fuzz::ModuleRun chat(Keys keys, std::vector<std::string> args = {}, bool ansi = true) {
  fuzz::ModuleRun run{fuzz::wendachat_main, "WENDACHAT", std::move(args), std::move(keys), {}, {}};
  if (!ansi) run.setup = [](platform::NodeSetup &s) { s.flags = 0; };
  return run;
}

// WENDACFG run by the sysop; every script leaves through all menus.
fuzz::ModuleRun config(Keys keys) {
  keys.push_back("r:\u001b\u001b\u001b\u001b");
  return {fuzz::wendacfg_main, "WENDACFG", {}, std::move(keys),
          [](platform::NodeSetup &s) { s.user = "The Sysop"; }, {}};
}

// The shared reader of a user list keeps its promises, before and after an addition.
void check_user_list(const char *relative) {
  std::string path = sys_path(relative);
  UserList list;
  UserListRead(path.c_str(), &list);
  FUZZ_CHECK(list.count >= 0 && list.count <= kUserListMax);
  for (int i = 0; i < list.count; ++i) FUZZ_CHECK(strnlen(list.names[i], sizeof list.names[i]) <= kUserNameMax);
  UserListAppend(path.c_str(), "Fuzz Caller");
  bool open = true;
  TextCountLineEnds(path.c_str(), &open);
  FUZZ_CHECK(!open);  // an addition never leaves the last line without its end
  UserList again;
  UserListRead(path.c_str(), &again);
  if (list.count < kUserListMax) {
    FUZZ_CHECK(again.count == list.count + 1);
    for (int i = 0; i < list.count; ++i) FUZZ_CHECK(std::strcmp(again.names[i], list.names[i]) == 0);
    FUZZ_CHECK(std::strcmp(again.names[list.count], "Fuzz Caller") == 0);
  }
  UserListRewrite(path.c_str(), &again);
  UserList rewritten;
  UserListRead(path.c_str(), &rewritten);
  int kept = 0;
  for (int i = 0; i < again.count; ++i)
    if (again.names[i][0]) FUZZ_CHECK(std::strcmp(rewritten.names[kept++], again.names[i]) == 0);
  FUZZ_CHECK(rewritten.count == kept);
}

void check_language() {
  LanguageTable table;
  std::memset(&table, 0, sizeof table);
  std::memcpy(&table, g_data.data(), std::min(g_data.size(), sizeof table));
  char buffer[kLanguageSlotSize + 1];
  for (int k = 1; k <= kLanguageEntries; ++k) FUZZ_CHECK(std::strlen(LanguageEntry(&table, k, buffer)) <= kLanguageSlotSize);
}

void check_user_lists_ctl() { check_user_list("WENDA\\WENDA.CTL"); }
void check_user_lists_all() { check_user_list("WENDA\\WENDA.ALL"); }

// The catalogue reader, and a rewrite of what it read that reads back the same.
void check_catalogue() {
  static MelodyCatalogue before, after;
  bool opened = MelodyReadCatalogue(&before);
  FUZZ_CHECK(opened);
  FUZZ_CHECK(before.count >= 0 && before.count <= kMaxMelodies);
  MelodyWriteCatalogue(&before);
  FUZZ_CHECK(MelodyReadCatalogue(&after));
  FUZZ_CHECK(after.count == before.count);
  for (int i = 0; i < before.count; ++i) {
    FUZZ_CHECK(std::strcmp(after.entries[i].name, before.entries[i].name) == 0);
    FUZZ_CHECK(std::strcmp(after.entries[i].title, before.entries[i].title) == 0);
  }
}

// A melody's lines, and PAGE.MUS built from it for pages of any length.
void check_melody() {
  static MelodyLines lines;
  std::string path = sys_path("WENDA\\BELLS.MUS");
  MelodyReadLines(path.c_str(), &lines);
  FUZZ_CHECK(lines.count >= 0 && lines.count <= kMaxMelodyLines);
  for (int i = 0; i < lines.count; ++i) FUZZ_CHECK(strnlen(lines.lines[i], kMelodyLineSize) < kMelodyLineSize);
  int page_length = g_data.empty() ? 20 : static_cast<unsigned char>(g_data[0]) % 64;
  MelodyBuildPage("BELLS Two bells", page_length, &lines);
  int stop = HostPlayMusic("PAGE", "AC");
  FUZZ_CHECK(stop == 0 || stop == 1);
  HostPlayMusic("WENDA\\BELLS", "");
}

// The host's melody player reads any PAGE.MUS.
void check_page_melody() {
  for (const platform::Note &note : platform::parse_melody(g_data)) FUZZ_CHECK(note.ms > 0);
  HostPlayMusic("PAGE", "AC");
}

// The hotstring reader, and an addition that keeps every whole pair read.
void check_hotstrings() {
  static HotstringEntry before[kHotstringFileMax], after[kHotstringFileMax];
  char path[HOST_PATH_SIZE + 32];
  HotstringFilePath(path, sizeof path);
  int count = HotstringFileRead(path, before, kHotstringFileMax);
  FUZZ_CHECK(count >= 0 && count <= kHotstringFileMax);
  for (int i = 0; i < kHotstringFileMax; ++i) {
    FUZZ_CHECK(strnlen(before[i].Shortcut, kHotstringTextSize) < kHotstringTextSize);
    FUZZ_CHECK(strnlen(before[i].Replacement, kHotstringTextSize) < kHotstringTextSize);
  }
  FUZZ_CHECK(HotstringFileAppend(path, "fz", "fuzzed words"));
  int again = HotstringFileRead(path, after, kHotstringFileMax);
  if (count < kHotstringFileMax) {
    FUZZ_CHECK(again == count + 1);
    for (int i = 0; i < count; ++i) {
      FUZZ_CHECK(std::strcmp(after[i].Shortcut, before[i].Shortcut) == 0);
      FUZZ_CHECK(std::strcmp(after[i].Replacement, before[i].Replacement) == 0);
    }
    FUZZ_CHECK(std::strcmp(after[count].Shortcut, "fz") == 0);
  }
}

// The message editor starts from any MSGINF. and the post takes any MSGTMP.
void check_messages() {
  HostMessageEditor();
  HostPostMessage("Test Caller", "The Sysop", "Fuzz", 1, 1);
}

void check_message_text() { HostPostMessage("Test Caller", "The Sysop", "Fuzz", 1, 0); }

void check_areas() {
  HostMsgAreaRecord record;
  for (int area = 0; area <= 3; ++area) {
    std::memset(&record, 0, sizeof record);
    HostReadMsgArea(area, &record);
    FUZZ_CHECK(std::memchr(record.AreaName, 0, sizeof record.AreaName) != nullptr);  // the area's name is terminated
  }
}

void check_screen() {
  int shown = HostShowFile("PAGED", "");
  FUZZ_CHECK(shown == 0);
}

struct Reader {
  const char *name;
  const char *file;       // below the system directory
  void (*direct)();       // the reader itself, or null
  Keys direct_keys;       // what the caller types meanwhile
  std::vector<fuzz::ModuleRun> calls;
};

const std::vector<Reader> &readers() {
  static const std::vector<Reader> table = {
      {"language_file", "WENDA/WENDA.WCL", check_language, {},
       {chat(kPageAndMessage), chat(kPageAndChat), config({"r:g7", "r:m1\r", "r:c5Hallo\r", "r:d7", "r:u"})}},
      {"wendacfg_ini", "WENDACFG.INI", nullptr, {},
       {chat(kPageAndChat), chat({"r:cfg\r", "r:\r"}), config({"r:g1", "r:48", "r:9", "r:\u001b", "r:4", "r:d1", "r:\u001b", "r:7"}),
        config({"r:g12e", "r:u"})}},
      {"node_ini", "NODE1/WENDA.INI", nullptr, {},
       {chat({"r:1", "r:2", "r:\r"}), chat(kForcedChat, {"F"}), chat(kForcedChat, {"F"}, false),
        config({"r:n", "r:5\r", "r:4\r", "r:1Hi there\r"})}},
      {"host_ini", "WENDAHOST.INI", check_areas, {}, {chat(kPageAndMessage)}},
      {"forbidden_list", "WENDA/WENDA.CTL", check_user_lists_ctl, {},
       {chat(kPageAndChat), config({"r:g2", "r:aNew Caller\r", "r:d", "r:1\r", "r:m", "r:1\r"})}},
      {"unlimited_list", "WENDA/WENDA.ALL", check_user_lists_all, {},
       {chat({"r:\r"}), config({"r:g3", "r:aNew Caller\r", "r:d", "r:1\r", "r:m", "r:1\r"})}},
      {"melody_catalogue", "WENDA/WENDA.YEL", check_catalogue, {},
       {chat(kPageAndChat), chat({"r:Please chat\r", "r:c", "r:99\r", "r:0\r", "r:q", "r:n", "r:\r"}),
        config({"r:g5", "r:p1\r", "r:d1\r", "r:m1\r", "r:2\r", "r:aBELLS\rA tune\r"})}},
      {"melody_file", "WENDA/BELLS.MUS", check_melody, {}, {chat(kPageAndChat), config({"r:g5", "r:p1\r"})}},
      {"page_melody", "PAGE.MUS", check_page_melody, {}, {chat(kPageAndMessage)}},
      {"hotstrings", "WENDA/WENDA.HOT", check_hotstrings, {},
       {chat(kForcedChat, {"F"}), chat(kPageAndChat), chat({"r:Please chat\r", "r:h", "r:mine\r", "r:my words\r", "r:q", "r:n"}),
        config({"r:g6", "r:\r", "r:d1\r", "r:m1\r", "r:0\r", "r:agn\rgood night\r"})}},
      {"no_chat_marker", "NODE1/WENDA.NCH", nullptr, {}, {chat(kPageAndChat), chat(kPageAndMessage)}},
      {"message_info", "NODE1/MSGINF.", check_messages, {"r:first line\r", "r:/S\r"}, {chat(kPageAndMessage)}},
      {"message_text", "NODE1/MSGTMP.", check_message_text, {}, {}},
      {"host_screen", "TXTFILES/PAGED.TXT", check_screen, {"r:\r", "r:\r", "r:\r"}, {chat(kPageAndMessage)}},
  };
  return table;
}

const Reader &this_reader() {
  static const Reader *reader = [] {
    for (const Reader &r : readers())
      if (std::strcmp(r.name, FUZZ_READER) == 0) return &r;
    fuzz::fail("a reader of the table", __FILE__, __LINE__);
  }();
  return *reader;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 256 * 1024) return 0;
  const Reader &reader = this_reader();
  g_data = fuzz::text_of(data, size);
  if (reader.direct) {
    fuzz::reset_board();
    fuzz::put_file(reader.file, g_data);
    fuzz::run_body(reader.direct, reader.direct_keys);
  }
  for (const fuzz::ModuleRun &call : reader.calls) {
    fuzz::reset_board();
    fuzz::put_file(reader.file, g_data);
    fuzz::run_module(call);
  }
  return 0;
}
