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

// The message-area record HostReadMsgArea fills; the modules rely on the
// name at byte offset 2.
struct HostMsgAreaRecord {
  uint16_t AreaNumber;  // 0
  char AreaName[298];   // 2: zero-terminated
};

#ifdef __cplusplus
static_assert(offsetof(HostMsgAreaRecord, AreaName) == 2 && sizeof(HostMsgAreaRecord) == 300,
              "the area record is 300 bytes with the name at byte 2");
#endif

// Every host operation, in table order: X(slot, Name, result, (parameters),
// (arguments)). The table, the module's Host* wrappers and the host's own
// entries are all made from this one list, so they cannot disagree. An
// operation added later goes at the end: a module built before it never
// reaches it, and the loader refuses a module that wants more operations
// than this host has.
#define HOST_OPERATIONS(X)                                                                                   \
  /* Screen and terminal: text in the host byte language, already formatted. */                           \
  X(print, PrintText, void, (const char *text, size_t length), (text, length))                             \
  X(set_color, SetColor, void, (int color), (color))                                                       \
  X(goto_xy, GotoXY, void, (int column, int row), (column, row))                                           \
  X(clear_eol, ClearEol, void, (void), ())                                                                 \
  /* Keys. */                                                                                              \
  X(wait_key, WaitKey, int, (void), ())                                                                    \
  X(key_was_remote, KeyWasRemote, int, (void), ())                                                         \
  X(wait_key_in, WaitKeyIn, int, (const char *key_set), (key_set))                                         \
  X(input_line, InputLine, void, (char *buffer, int maximum, int mode), (buffer, maximum, mode))           \
  X(ask_yes_no, AskYesNo, int, (int default_yes), (default_yes))                                           \
  X(start_list, StartList, void, (void), ())                                                               \
  X(list_line, ListLine, int, (void), ())                                                                  \
  /* Time and log. */                                                                                      \
  X(sleep, Sleep, void, (int milliseconds), (milliseconds))                                                \
  X(log, LogText, void, (int level, const char *text), (level, text))                                      \
  X(get_time, GetTime, void, (struct HostTime * now), (now))                                               \
  /* Host screens, melodies, menu functions. */                                                            \
  X(show_file, ShowFile, int, (const char *screen_name, const char *key_set), (screen_name, key_set))      \
  X(play_music, PlayMusic, int, (const char *name, const char *stop_keys), (name, stop_keys))              \
  X(menu_function, MenuFunction, void, (int number, const char *data), (number, data))                     \
  /* Sysop keys and the call. */                                                                           \
  X(install_handler, InstallHandler, void, (int type, HostKeyHandler handler, void *context),              \
    (type, handler, context))                                                                              \
  X(remove_handler, RemoveHandler, void, (int type, HostKeyHandler handler, void *context),                \
    (type, handler, context))                                                                              \
  X(hang_up, HangUp, void, (void), ())                                                                     \
  X(chat_start, ChatStart, void, (void), ())                                                               \
  X(chat_end, ChatEnd, void, (void), ())                                                                   \
  /* Messages. */                                                                                          \
  X(read_msg_area, ReadMsgArea, int, (int area, struct HostMsgAreaRecord *record), (area, record))         \
  X(message_editor, MessageEditor, void, (void), ())                                                       \
  X(message_tagline, MessageTagline, void, (const char *text), (text))                                     \
  X(post_message, PostMessage, void, (const char *from, const char *to, const char *subject, int area,     \
                                      int is_private),                                                     \
    (from, to, subject, area, is_private))                                                                 \
  /* INI keys in the unnamed section; the host adds ".INI". */                                             \
  X(ini_read, IniRead, void, (const char *file, const char *key, char *buffer, int capacity),              \
    (file, key, buffer, capacity))                                                                         \
  X(ini_write, IniWrite, void, (const char *file, const char *key, const char *value), (file, key, value)) \
  /* Files by DOS-style name, confined to the system directory tree; open gives a handle or -1, */         \
  /* replace is an atomic rewrite. */                                                                      \
  X(file_open, FileOpen, int, (const char *path, int open_mode), (path, open_mode))                        \
  X(file_gets, FileGets, char *, (int handle, char *buffer, int size), (handle, buffer, size))             \
  X(file_read, FileRead, int, (int handle, void *buffer, int size), (handle, buffer, size))                \
  X(file_write, FileWrite, int, (int handle, const void *data, int size), (handle, data, size))            \
  X(file_close, FileClose, void, (int handle), (handle))                                                   \
  X(file_exists, FileExists, int, (const char *path), (path))                                              \
  X(file_delete, FileDelete, int, (const char *path), (path))                                              \
  X(file_replace, FileReplace, int, (const char *path, const void *data, int size), (path, data, size))    \
  /* The PC side of the local console: software interrupts and memory. */                                  \
  X(interrupt, Interrupt, void, (int number, struct HostRegisters *registers), (number, registers))         \
  X(peek, Peek, uint8_t, (uint16_t segment, uint16_t offset), (segment, offset))                           \
  X(poke, Poke, void, (uint16_t segment, uint16_t offset, uint8_t value), (segment, offset, value))         \
  /* A real page begins (the sysop is alerted) and ends with the page melody's result: */                  \
  /* 0 unanswered, 'A' refused, 'C' answered, 1 the melody could not be played. */                         \
  X(page_begin, PageBegin, void, (const char *reason), (reason))                                           \
  X(page_end, PageEnd, void, (int outcome), (outcome))                                                     \
  /* A chat for the transcript: its start, each line once it is finished (by Enter or a */                \
  /* word wrap, with what the line then holds), and its end. */                                            \
  X(chat_open, ChatOpen, void, (int kind), (kind))                                                         \
  X(chat_line, ChatLine, void, (int side, const char *text), (side, text))                                 \
  X(chat_close, ChatClose, void, (void), ())                                                               \
  /* The line a side is typing in a chat, as it stands after each of its keys (what chat_line */          \
  /* will carry once it is finished), for a console that shows the chat as text, not as the screen. */     \
  X(chat_typing, ChatTyping, void, (int side, const char *text), (side, text))

struct HostOperationTable {
#define HOST_OPERATION_SLOT(slot, Name, result, parameters, arguments) result(*slot) parameters;
  HOST_OPERATIONS(HOST_OPERATION_SLOT)
#undef HOST_OPERATION_SLOT
};

// How many operations the table has: what a module says it was built against.
#define HOST_OPERATION_ONE(slot, Name, result, parameters, arguments) +1
enum { HOST_OPERATION_COUNT = 0 HOST_OPERATIONS(HOST_OPERATION_ONE) };
#undef HOST_OPERATION_ONE

#ifdef __cplusplus
static_assert(sizeof(HostOperationTable) == HOST_OPERATION_COUNT * sizeof(void (*)(void)),
              "one function pointer a slot, nothing between them");
#endif

// The one entry of a module. A module may be C or C++, built with or without
// exceptions and unwind tables: nothing the host throws ever passes through
// its frames. When the call ends inside a host service (HostHangUp, the
// sysop's hang-up, the caller dropping the line), that service does not
// return: the host leaves the module's frames as they stand and runs nothing
// more of the module in this call, no destructor, no catch, no handler. So a
// module holds nothing across a host call that only its own code would free
// (heap memory, an object with a destructor); the files it opened and the
// handlers it installed through the host are the host's to close and drop.
// No exception of the module's own may leave the entry or a handler. Nor may
// a module call the host from inside a catch handler of its own: a call
// ended there leaves the handler unfinished, so the exception it caught stays
// current on the thread for the rest of the process. The modules of this
// tree are built without exceptions or RTTI and include only this header,
// shared/ and the C library, so they hold nothing of the kind.
typedef int (*HostModuleMain)(int argc, char **argv, const struct HostOperationTable *host,
                              struct HostValueBlock *values);
#define HOST_MODULE_ENTRY "wenda_module_main"
// The number of host operations a module was built against, a uint32_t it
// exports under this name (HOST_MODULE_DECLARE_OPERATIONS does it). A module
// that exports none is taken to know the 44 operations the table had when
// modules began to say so.
#define HOST_MODULE_OPERATIONS "wenda_module_operations"
#define HOST_MODULE_OPERATIONS_BEFORE_COUNTING 44
#ifdef __cplusplus
#define HOST_MODULE_DECLARE_OPERATIONS() \
  extern "C" __attribute__((visibility("default"))) const uint32_t wenda_module_operations = HOST_OPERATION_COUNT
#else
#define HOST_MODULE_DECLARE_OPERATIONS() \
  __attribute__((visibility("default"))) const uint32_t wenda_module_operations = HOST_OPERATION_COUNT
#endif

#ifdef __cplusplus
}
#endif

#ifdef WENDA_MODULE
// ---- Module side -------------------------------------------------------
// Each module binds the host once at entry; HostBind is the only static a
// module keeps, and it is set anew at every start.
#include <stdarg.h>
#include <stdio.h>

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
  int n = vsnprintf(buffer, size, format, args);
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
__attribute__((format(printf, 2, 3))) inline void HostLog(int level, const char *format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  HostFormatV(buffer, sizeof buffer, format, args);
  va_end(args);
  HostBound().ops->log(level, buffer);
}
// One wrapper an operation, named after it: HostSetColor, HostFileOpen, ...
#define HOST_OPERATION_WRAPPER(slot, Name, result, parameters, arguments) \
  inline result Host##Name parameters { return HostBound().ops->slot arguments; }
HOST_OPERATIONS(HOST_OPERATION_WRAPPER)
#undef HOST_OPERATION_WRAPPER

// Print one byte as it is (a zero byte included).
inline void HostPrintChar(int c) {
  char byte = (char)c;
  HostPrintText(&byte, 1);
}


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
