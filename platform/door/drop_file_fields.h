// The pieces every drop file's reader takes apart alike: the text cut into
// lines, numbers and names checked against the host's records, and the
// complaint that names the line that failed.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/door/drop_file.h"

namespace platform::drop_fields {

// A drop file is a few hundred bytes; anything this large is something else.
constexpr size_t kMaxDropFileBytes = 64 * 1024;
constexpr int64_t kMaxBaud = 1000000000;
constexpr int64_t kMaxHandle = 1 << 20;
constexpr int64_t kMaxScreenLength = 255;
// Time left beyond a day is a board's way to say "no limit".
constexpr int64_t kMaxSecondsLeft = 24 * 3600;

// The text cut into lines, CR LF or LF, blanks around each line dropped, a DOS end-of-file mark ignored.
std::vector<std::string> split_lines(std::string_view text);
// A whole decimal number, or nothing.
std::optional<int64_t> number(const std::string &text);
// The number a field starts with ("2400 BAUD,N,8,1"), or nothing.
std::optional<int64_t> leading_number(const std::string &text);
// The text in upper case, for words such as TRUE, COLOR or LOCAL.
std::string upper(std::string text);
// Whether the text is one of the words, letter case ignored.
bool is_one_of(const std::string &text, std::initializer_list<const char *> words);
// The port of "COM1:", "COM1" or "com0", or nothing.
std::optional<int64_t> com_port(const std::string &line);

// A parse that failed with the reason.
DropFileResult failure(const std::string &why);
// "line N (what): " in front of a complaint.
std::string at(size_t line, const char *what);
// Read a number of lines[n - 1] within [low, high] into out; an error text otherwise.
std::string read_number(const std::vector<std::string> &lines, size_t n, const char *what, int64_t low, int64_t high,
                        int64_t &out);
// A number the modules never see: what is no number counts as 0.
int lenient_number(const std::string &text);
// Time left in seconds from a field in the unit given; 0 (no limit) when it is no number or beyond a day.
int seconds_left(const std::string &text, int unit_seconds);
// The caller's name from line n: present, no control characters, within the host's field.
std::string read_name(const std::string &raw, size_t n, std::string &out);
// An alias is only shown, never relied on: one that does not fit is dropped.
std::string read_alias(const std::string &raw);
// "FORMAT has N lines; it needs at least M" when lines are fewer than needed.
std::string too_short(const char *format, const std::vector<std::string> &lines, size_t needed);

}  // namespace platform::drop_fields
