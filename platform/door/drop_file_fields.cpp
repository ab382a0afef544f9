// Fields of drop files.
#include "platform/door/drop_file_fields.h"

#include <cctype>

#include "platform/terminal/cp437.h"

namespace platform::drop_fields {
namespace {
// The next code point of UTF-8 text at i, or -1 when the bytes are no UTF-8.
int32_t utf8_next(const std::string &s, size_t &i) {
  auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  // Lead bytes 0xc0, 0xc1 and 0xf5 upward begin no valid sequence, and a continuation byte cannot
  // come first; all of them end in -1.
  int extra = (b >= 0xf0 && b < 0xf5) ? 3 : (b >= 0xe0 && b < 0xf0) ? 2 : (b >= 0xc2 && b < 0xe0) ? 1 : -1;
  if (extra < 0) return -1;
  // The mask narrows as the sequence grows: for 0xc3 0xa9 it keeps 0x03, and the loop makes 0x03
  // << 6 | 0x29 = 0xe9.
  int32_t cp = b & (0x3f >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return -1;
    cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3f);
  }
  return cp;
}

// A name written in UTF-8 (a board on a modern system) becomes code page 437,
// as the host keeps names; bytes that are no UTF-8 are code page 437 already.
std::string name_in_cp437(const std::string &name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    int32_t cp = utf8_next(name, i);
    int byte = cp < 0 ? -1 : cp < 0x80 ? cp : cp437_from_unicode(static_cast<char32_t>(cp));
    // One failing character gives the whole name back unchanged, so the result never mixes two
    // encodings.
    if (byte < 0) return name;
    out += static_cast<char>(byte);
  }
  return out;
}
}  // namespace

std::vector<std::string> split_lines(std::string_view text) {
  if (size_t eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never finish. A final line
    // end adds no empty line: "a\nb\n" gives two.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Empty lines are kept, because the parsers find each field by its line number.
    lines.emplace_back(line);
  }
  return lines;
}

std::optional<int64_t> number(const std::string &text) {
  // Eighteen digits stay below 10^18, so the sum below cannot overflow an int64_t. A sign fails
  // the digit test, so no result is negative.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<int64_t> leading_number(const std::string &text) {
  size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  return number(text.substr(0, digits));
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_one_of(const std::string &text, std::initializer_list<const char *> words) {
  // Only the text is raised, so the words themselves must be given in upper case.
  std::string value = upper(text);
  for (const char *w : words)
    if (value == w) return true;
  return false;
}

std::optional<int64_t> com_port(const std::string &line) {
  if (line.size() < 4 || upper(line.substr(0, 3)) != "COM") return std::nullopt;
  std::string digits = line.substr(3);
  // "COM:" passes the length test but leaves no digits here, and number() then refuses it.
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  std::optional<int64_t> port = number(digits);
  if (!port || *port > kMaxHandle) return std::nullopt;
  return port;
}

DropFileResult failure(const std::string &why) { return {std::nullopt, why}; }

std::string at(size_t line, const char *what) { return "line " + std::to_string(line) + " (" + what + "): "; }

std::string read_number(const std::vector<std::string> &lines, size_t n, const char *what, int64_t low, int64_t high,
                        int64_t &out) {
  // n counts from 1 and is not checked here: the parsers call too_short, or compare the line
  // count, first.
  std::optional<int64_t> value = number(lines[n - 1]);
  if (!value) return at(n, what) + "\"" + lines[n - 1].substr(0, 40) + "\" is not a number";
  if (*value < low || *value > high)
    return at(n, what) + std::to_string(*value) + " is out of range " + std::to_string(low) + "-" + std::to_string(high);
  // Reached only on success, so after an error out still holds the caller's value.
  out = *value;
  return "";
}

int lenient_number(const std::string &text) {
  std::optional<int64_t> value = number(text);
  return value && *value < 1000000 ? static_cast<int>(*value) : 0;
}

int seconds_left(const std::string &text, int unit_seconds) {
  std::optional<int64_t> value = number(text);
  // The first comparison bounds the value before it is multiplied. In minutes, 1440 gives 86400
  // and is kept, while 1441 gives 0.
  if (!value || *value > kMaxSecondsLeft || *value * unit_seconds > kMaxSecondsLeft) return 0;
  return static_cast<int>(*value * unit_seconds);
}

std::string read_name(const std::string &raw, size_t n, std::string &out) {
  if (raw.empty()) return at(n, "caller's name") + "empty";
  for (unsigned char c : raw)
    if (c < 0x20 || c == 0x7f) return at(n, "caller's name") + "holds control characters";
  out = name_in_cp437(raw);
  // Measured after conversion, when an accented letter that took two bytes in UTF-8 takes one.
  if (out.size() > kDropNameLimit)
    return at(n, "caller's name") + "longer than " + std::to_string(kDropNameLimit) + " characters";
  return "";
}

std::string read_alias(const std::string &raw) {
  std::string alias;
  // read_name fills alias even when it then finds it too long, so its error text decides, not
  // alias. The line number 0 only reaches that discarded text.
  return read_name(raw, 0, alias).empty() ? alias : "";
}

std::string too_short(const char *format, const std::vector<std::string> &lines, size_t needed) {
  // The parsers call this before they index any line; needed is the highest line they read
  // unconditionally.
  if (lines.size() >= needed) return "";
  return std::string(format) + " has " + std::to_string(lines.size()) + " lines; it needs at least " +
         std::to_string(needed);
}

}  // namespace platform::drop_fields
