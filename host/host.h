// The module interface: the table of host operations, the block of host
// values, and the calls a module makes through them.
//
// The table and the blocks are plain C so that a module built on its own
// (a shared object loaded by name) and the host agree on every byte. The
// second half of this header is for module code only: it binds the table
// once at entry and gives the operations their Host* names.
#ifndef WENDA_HOST_HOST_H
#define WENDA_HOST_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { HOST_NAME_SIZE = 37, HOST_PATH_SIZE = 256, HOST_REASON_SIZE = 81 };

// The caller's user record in the host's own layout. Modules rely on the
// name, the flags, the screen length and the security level word at byte
// offset 96 (0 locks the caller out at the next login).
struct HostUserRecord {
  char UserName[HOST_NAME_SIZE];  // 0: up to 36 characters and a zero
  uint8_t reserved1[3];           // 37
  uint32_t UserFlags;             // 40: the HOST_FLAG_ bits
  uint16_t ScreenLength;          // 44
  uint8_t reserved2[50];          // 46
  uint16_t Level;                 // 96: security level
  uint8_t reserved3[30];          // 98
};

#ifdef __cplusplus
static_assert(offsetof(HostUserRecord, Level) == 96, "the level word lies at byte 96");
#endif

// The bits of UserFlags that the host and the modules test, unsigned as the
// word is. The last three are the caller's terminal settings that menu
// functions 19, 62 and 63 toggle.
#define HOST_FLAG_ANSI 0x2u                  // the caller's terminal has ANSI graphics
#define HOST_FLAG_SCREEN_CLEARING 0x8u       // a chat tells the host when it starts and ends
#define HOST_FLAG_HOT_KEYS 0x2000u
#define HOST_FLAG_FULL_SCREEN_EDITOR 0x4000u

struct HostConfigRecord {
  char SysopName[HOST_NAME_SIZE];
  uint8_t reserved[3];
  int32_t MaxPages;
  int32_t PageLength;  // seconds
  int32_t SysopMsgArea;
  int32_t NodeCount;
};

struct HostValueBlock {
  struct HostUserRecord HostUser;
  struct HostConfigRecord HostConfig;
  char HostFirstName[HOST_NAME_SIZE];
  int32_t HostNodeNumber;
  char HostNodeDir[HOST_PATH_SIZE];  // ends in a separator
  char HostSysDir[HOST_PATH_SIZE];   // ends in a separator
  int32_t HostPageCount;
  char HostPageReason[HOST_REASON_SIZE];
  uint8_t HostLoginDate[3];  // day, month, year - 1980
  uint8_t HostLoginTime[3];  // hour, minute, second
  int32_t HostBaudRate;    // 0 for a local call
};

struct HostTime {
  int year, month, day;  // month 1-12
  int weekday;           // 0 Sunday .. 6 Saturday
  int hour, minute, second;
};

// Processor values passed to and from a software interrupt.
struct HostRegisters {
  uint16_t ax, bx, cx, dx, si, di, es, flags;
};

// A sysop-key handler: key is the scan code * 256; 1 = handled.
typedef int (*HostKeyHandler)(void *context, unsigned key);

enum { HOST_HANDLER_SYSOP_KEY = 6 };
// The host's menu functions; their data "/q" makes the toggles and ANSI_ON silent.
enum {
  HOST_MENU_SHELL = 7,  // the sysop's shell on the local console, back when the sysop leaves it
  HOST_MENU_TOGGLE_SCREEN_CLEARING = 19,
  HOST_MENU_ANSI_ON = 21,
  HOST_MENU_RUN_MODULE = 60,  // data: the module's name, then its arguments
  HOST_MENU_TOGGLE_HOT_KEYS = 62,
  HOST_MENU_TOGGLE_FULL_SCREEN_EDITOR = 63,
};
// REWRITE writes a new file that replaces the old one whole when it is closed.
enum { HOST_OPEN_READ_TEXT = 0, HOST_OPEN_READ_RAW = 1, HOST_OPEN_APPEND_TEXT = 2, HOST_OPEN_REWRITE_TEXT = 3 };
enum { HOST_INPUT_TEXT = 0, HOST_INPUT_NAME = 1, HOST_INPUT_FILENAME = 2, HOST_INPUT_DIGITS = 3 };
// What chat_open is told: the kind of chat, with FORCED when the sysop started it without a page.
enum { HOST_CHAT_TWO_WINDOW = 1, HOST_CHAT_LINE = 2, HOST_CHAT_FORCED = 0x10 };
// Whose line chat_line carries.
enum { HOST_CHAT_SYSOP = 1, HOST_CHAT_CALLER = 2 };

struct HostOperationTable {
  // Screen and terminal: text in the host byte language, already formatted.
  void (*print)(const char *text, size_t length);
  void (*set_color)(int color);
  void (*goto_xy)(int column, int row);
  void (*clear_eol)(void);
  // Keys.
  int (*wait_key)(void);
  int (*key_was_remote)(void);
  int (*wait_key_in)(const char *key_set);
  void (*input_line)(char *buffer, int maximum, int mode);
  int (*ask_yes_no)(int default_yes);
  void (*start_list)(void);
  int (*list_line)(void);
  // Time and log.
  void (*sleep)(int milliseconds);
  void (*log)(int level, const char *text);
  void (*get_time)(struct HostTime *now);
  // Host screens, melodies, menu functions.
  int (*show_file)(const char *screen_name, const char *key_set);
  int (*play_music)(const char *name, const char *stop_keys);
  void (*menu_function)(int number, const char *data);
  // Sysop keys and the call.
  void (*install_handler)(int type, HostKeyHandler handler, void *context);
  void (*remove_handler)(int type, HostKeyHandler handler, void *context);
  void (*hang_up)(void);
  void (*chat_start)(void);
  void (*chat_end)(void);
  // Messages.
  int (*read_msg_area)(int area, unsigned char record[300]);
  void (*message_editor)(void);
  void (*message_tagline)(const char *text);
  void (*post_message)(const char *from, const char *to, const char *subject, int area, int is_private);
  // INI keys in the unnamed section; the host adds ".INI".
  void (*ini_read)(const char *file, const char *key, char *buffer, int capacity);
  void (*ini_write)(const char *file, const char *key, const char *value);
  // Files by DOS-style name, confined to the system directory tree.
  int (*file_open)(const char *path, int open_mode);  // handle, or -1
  char *(*file_gets)(int handle, char *buffer, int size);
  int (*file_read)(int handle, void *buffer, int size);
  int (*file_write)(int handle, const void *data, int size);
  void (*file_close)(int handle);
  int (*file_exists)(const char *path);
  int (*file_delete)(const char *path);
  int (*file_replace)(const char *path, const void *data, int size);  // atomic rewrite
  // The PC side of the local console: software interrupts and memory.
  void (*interrupt)(int number, struct HostRegisters *registers);
  uint8_t (*peek)(uint16_t segment, uint16_t offset);
  void (*poke)(uint16_t segment, uint16_t offset, uint8_t value);
  // Added later, so they stay at the end: a module built before them never reaches them.
  // A real page begins (the sysop is alerted) and ends with the page melody's result:
  // 0 unanswered, 'A' refused, 'C' answered, 1 the melody could not be played.
  void (*page_begin)(const char *reason);
  void (*page_end)(int outcome);
  // A chat for the transcript: its start, each line once it is finished (by Enter or a
  // word wrap, with what the line then holds), and its end.
  void (*chat_open)(int kind);
  void (*chat_line)(int side, const char *text);
  void (*chat_close)(void);
  // The line a side is typing in a chat, as it stands after each of its keys
  // (what chat_line will carry once it is finished), for a console that shows
  // the chat as text rather than as the screen.
  void (*chat_typing)(int side, const char *text);
};

// The one entry of a module. A module may be C or C++, built with or without
// exceptions and unwind tables: nothing the host throws ever passes through
// its frames. When the call ends inside a host service (HostHangUp, the
// sysop's hang-up, the caller dropping the line), that service does not
// return: the host leaves the module's frames as they stand and runs nothing
// more of the module in this call, no destructor, no catch, no handler. So a
// module holds nothing across a host call that only its own code would free
// (heap memory, an object with a destructor); the files it opened and the
// handlers it installed through the host are the host's to close and drop.
// No exception of the module's own may leave the entry or a handler.
typedef int (*HostModuleMain)(int argc, char **argv, const struct HostOperationTable *host,
                              struct HostValueBlock *values);
#define HOST_MODULE_ENTRY "wenda_module_main"

#ifdef __cplusplus
}
#endif

#ifdef WENDA_MODULE
// ---- Module side -------------------------------------------------------
// Each module binds the host once at entry; HostBind is the only static a
// module keeps, and it is set anew at every start.
#include <cstdarg>
#include <cstdio>

struct HostBinding {
  const HostOperationTable *ops;
  HostValueBlock *values;
};
inline HostBinding &HostBound() {
  static HostBinding binding;
  return binding;
}
inline void HostBind(const HostOperationTable *ops, HostValueBlock *values) { HostBound() = {ops, values}; }

#define HostUser (HostBound().values->HostUser)
#define HostConfig (HostBound().values->HostConfig)
#define HostFirstName (HostBound().values->HostFirstName)
#define HostNodeNumber (HostBound().values->HostNodeNumber)
#define HostNodeDir (HostBound().values->HostNodeDir)
#define HostSysDir (HostBound().values->HostSysDir)
#define HostPageCount (HostBound().values->HostPageCount)
#define HostPageReason (HostBound().values->HostPageReason)
#define HostBaudRate (HostBound().values->HostBaudRate)

// Format into a fixed buffer; texts longer than the buffer are cut.
inline int HostFormatV(char *buffer, size_t size, const char *format, va_list args) {
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) n = 0;
  return n >= (int)size ? (int)size - 1 : n;
}
__attribute__((format(printf, 1, 2))) inline void HostPrint(const char *format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = HostFormatV(buffer, sizeof buffer, format, args);
  va_end(args);
  HostBound().ops->print(buffer, (size_t)n);
}
// Print one byte as it is (a zero byte included).
inline void HostPrintChar(int c) {
  char byte = (char)c;
  HostBound().ops->print(&byte, 1);
}
__attribute__((format(printf, 2, 3))) inline void HostLog(int level, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  HostFormatV(buffer, sizeof buffer, format, args);
  va_end(args);
  HostBound().ops->log(level, buffer);
}
inline void HostSetColor(int color) { HostBound().ops->set_color(color); }
inline void HostGotoXY(int column, int row) { HostBound().ops->goto_xy(column, row); }
inline void HostClearEol() { HostBound().ops->clear_eol(); }
inline int HostWaitKey() { return HostBound().ops->wait_key(); }
inline int HostKeyWasRemote() { return HostBound().ops->key_was_remote(); }
inline int HostWaitKeyIn(const char *set) { return HostBound().ops->wait_key_in(set); }
inline void HostInputLine(char *buffer, int maximum, int mode) { HostBound().ops->input_line(buffer, maximum, mode); }
inline int HostAskYesNo(int default_yes) { return HostBound().ops->ask_yes_no(default_yes); }
inline void HostStartList() { HostBound().ops->start_list(); }
inline int HostListLine() { return HostBound().ops->list_line(); }
inline void HostSleep(int ms) { HostBound().ops->sleep(ms); }
inline void HostGetTime(HostTime *now) { HostBound().ops->get_time(now); }
inline int HostShowFile(const char *name, const char *keys) { return HostBound().ops->show_file(name, keys); }
inline int HostPlayMusic(const char *name, const char *keys) { return HostBound().ops->play_music(name, keys); }
inline void HostMenuFunction(int number, const char *data) { HostBound().ops->menu_function(number, data); }
inline void HostInstallHandler(int type, HostKeyHandler h, void *context) {
  HostBound().ops->install_handler(type, h, context);
}
inline void HostRemoveHandler(int type, HostKeyHandler h, void *context) {
  HostBound().ops->remove_handler(type, h, context);
}
inline void HostHangUp() { HostBound().ops->hang_up(); }
inline void HostChatStart() { HostBound().ops->chat_start(); }
inline void HostChatEnd() { HostBound().ops->chat_end(); }
inline int HostReadMsgArea(int area, unsigned char record[300]) { return HostBound().ops->read_msg_area(area, record); }
inline void HostMessageEditor() { HostBound().ops->message_editor(); }
inline void HostMessageTagline(const char *text) { HostBound().ops->message_tagline(text); }
inline void HostPostMessage(const char *from, const char *to, const char *subject, int area, int is_private) {
  HostBound().ops->post_message(from, to, subject, area, is_private);
}
inline void HostIniRead(const char *file, const char *key, char *buffer, int capacity) {
  HostBound().ops->ini_read(file, key, buffer, capacity);
}
inline void HostIniWrite(const char *file, const char *key, const char *value) {
  HostBound().ops->ini_write(file, key, value);
}
inline int HostFileOpen(const char *path, int mode) { return HostBound().ops->file_open(path, mode); }
inline char *HostFileGets(int h, char *buffer, int size) { return HostBound().ops->file_gets(h, buffer, size); }
inline int HostFileRead(int h, void *buffer, int size) { return HostBound().ops->file_read(h, buffer, size); }
inline int HostFileWrite(int h, const void *data, int size) { return HostBound().ops->file_write(h, data, size); }
inline void HostFileClose(int h) { HostBound().ops->file_close(h); }
inline int HostFileExists(const char *path) { return HostBound().ops->file_exists(path); }
inline int HostFileDelete(const char *path) { return HostBound().ops->file_delete(path); }
inline int HostFileReplace(const char *path, const void *data, int size) {
  return HostBound().ops->file_replace(path, data, size);
}
inline void HostInterrupt(int number, HostRegisters *registers) { HostBound().ops->interrupt(number, registers); }
inline uint8_t HostPeek(uint16_t segment, uint16_t offset) { return HostBound().ops->peek(segment, offset); }
inline void HostPoke(uint16_t segment, uint16_t offset, uint8_t value) { HostBound().ops->poke(segment, offset, value); }
inline void HostPageBegin(const char *reason) { HostBound().ops->page_begin(reason); }
inline void HostPageEnd(int outcome) { HostBound().ops->page_end(outcome); }
inline void HostChatOpen(int kind) { HostBound().ops->chat_open(kind); }
inline void HostChatLine(int side, const char *text) { HostBound().ops->chat_line(side, text); }
inline void HostChatClose() { HostBound().ops->chat_close(); }
inline void HostChatTyping(int side, const char *text) { HostBound().ops->chat_typing(side, text); }

// The host's bounded comparison: at most n characters, letter case ignored.
inline int HostCompare(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 32);
    if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 32);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}
// Format a host path or name into a buffer of known size.
__attribute__((format(printf, 3, 4))) inline void HostFormat(char *buffer, size_t size, const char *format, ...) {
  va_list args;
  va_start(args, format);
  HostFormatV(buffer, size, format, args);
  va_end(args);
}
#endif  // WENDA_MODULE

#endif  // WENDA_HOST_HOST_H
