// The runner of screen case files: every case on a fresh board made with
// `wendahost init`, called through `wendahost run --json`.
#include "tests/case_runner.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <vterm.h>

#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include "platform/terminal/cp437.h"
#include "platform/storage/ini_file.h"
#include "platform/base/board_files.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace cases {
namespace {
// Reads a case file, plays its cases against the built tool and collects what went wrong as
// failures with path and line. run_case_file parses the file, gives each case its own board
// directory and hands the steps in order to run_step. That applies the setup lines, runs the tool
// through the shell, parses the JSON it prints and passes it to check, which picks a checker by
// the line's first word. Steps of one case share the board, so files left by one are there for the
// next. Checkers return an empty string for success, otherwise the problem.
struct Check {
  int line;
  std::string text;
};

// One `wendahost run` of a case, with the setup before it and the checks after it.
struct Step {
  // The line of the "!" or "then" that opened the step; a failed run is reported there, while
  // setup and check lines carry their own numbers.
  int line = 0;
  std::string options;
  bool own_options = false;  // a `run` line replaced the file's defaults
  // A JSON list as text, handed to --keys as it stands; a step without a keys line sends the empty
  // list.
  std::string keys = "[]";
  std::vector<std::pair<int, std::string>> setup;  // file / rm / ini lines
  std::vector<Check> checks;
};

// A parsed case has at least one step, because its "!" line creates the first one; parse relies on
// this when it takes steps.back().
struct Case {
  std::string name;
  int line = 0;
  std::vector<Step> steps;
};

struct CaseFile {
  std::string defaults;  // a `run` line before the first case
  std::vector<Case> cases;
};

// Run a shell command and collect its standard output.
std::string capture(const std::string &command, int *status) {
  // Only standard output is collected. If the pipe cannot be opened, the result is empty and
  // *status is left alone, so callers set it beforehand.
  std::string out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// Quote a text for the shell.
std::string shell_quote(const std::string &s) {
  // Nothing is special to the shell inside single quotes except the quote itself, so that one
  // closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A JSON string literal read as bytes: code points up to 255 become one byte each.
std::string json_bytes(const std::string &literal) {
  std::string utf8 = json::parse(literal).get<std::string>();
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else {
      int cp = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      out += static_cast<char>(cp);
      i += 2;
    }
  }
  return out;
}

// Spell out every {{N*TEXT}} of a line: TEXT N times.
std::string expand_repeats(const std::string &line) {
  std::string out;
  size_t at = 0;
  // For a{{3*-}}b, open is 1, star is 4 and close is 6, so the count is 3, the repeated text is
  // "-" and the result is a---b. A malformed group ends the loop, and the line from there on is
  // kept as written, later groups included.
  for (size_t open; (open = line.find("{{", at)) != std::string::npos;) {
    size_t star = line.find('*', open), close = line.find("}}", open);
    if (star == std::string::npos || close == std::string::npos || star > close) break;
    int count = std::atoi(line.substr(open + 2, star - open - 2).c_str());
    out.append(line, at, open - at);
    for (int i = 0; i < count; ++i) out.append(line, star + 1, close - star - 1);
    at = close + 2;
  }
  return out + line.substr(at);
}

// Literals joined with +, each repeated by an optional "x N": "ab" x 3 + "\u0000" x 60;
// each literal read by piece (its bytes, or its UTF-8 as it stands).
std::string joined_bytes(const std::string &text, std::string (*piece_of)(const std::string &) = json_bytes) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('"', i);
    if (open == std::string::npos) break;
    size_t close = open + 1;
    while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
    std::string piece = piece_of(text.substr(open, close - open + 1));
    i = close + 1;
    int times = 1;
    size_t x = text.find_first_not_of(' ', i);
    if (x != std::string::npos && text[x] == 'x') {
      times = std::stoi(text.substr(x + 1));
      i = text.find_first_of("+", x);
      if (i == std::string::npos) i = text.size();
    }
    for (int k = 0; k < times; ++k) out += piece;
  }
  return out;
}

// A step that begins at line n.
Step step_at(int n) {
  Step step;
  step.line = n;
  return step;
}

// Read a case file into cases.
CaseFile parse(const std::string &path) {
  std::ifstream in(path);
  CaseFile file;
  std::vector<Case> &out = file.cases;
  std::string line;
  // Counts blank and comment lines too, so that the numbers stored in steps and checks match the
  // file.
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '!') {
      out.push_back(Case{line.substr(1), n, {step_at(n)}});
      continue;
    }
    // Before the first "!" line only a run line has meaning, as the file's defaults; other lines
    // there are ignored.
    if (out.empty()) {
      if (line.rfind("run ", 0) == 0) file.defaults = line.substr(4);
      continue;
    }
    if (line == "then") {
      out.back().steps.push_back(step_at(n));
      continue;
    }
    Step &c = out.back().steps.back();
    // "run " replaces the file's defaults, while "run+ " leaves own_options alone so that run_step
    // puts the defaults in front. The blank in the prefix keeps the two apart.
    if (line.rfind("run ", 0) == 0) {
      c.options = line.substr(4);
      c.own_options = true;
    } else if (line.rfind("run+ ", 0) == 0) {
      c.options = line.substr(5);
    } else if (line.rfind("keys ", 0) == 0) {
      c.keys = expand_repeats(line.substr(5));
    } else if (line[0] == '?') {
      c.checks.push_back({n, expand_repeats(line.substr(1))});
    } else {
      // Whatever is not recognised is kept as setup, so a misspelt keyword shows up as an unknown
      // setup line when the step runs. Setup is applied before the run even if it stands below the
      // checks, and its {{N*TEXT}} groups are not expanded.
      c.setup.push_back({n, line});
    }
  }
  return file;
}

// Apply a setup line to the board.
std::string apply_setup(const fs::path &board, const std::string &line) {
  std::istringstream in(line);
  std::string verb, name;
  in >> verb >> name;
  std::string rest;
  std::getline(in, rest);
  // Only the one blank that separates the name from the rest is removed; further blanks stay in
  // the text.
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  fs::path path = board / name;
  std::error_code ec;
  if (verb == "rm") {
    // The error code is ignored, so removing a file that does not exist is no failure.
    fs::remove(path, ec);
  } else if (verb == "file") {
    fs::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << joined_bytes(rest);
  } else if (verb == "ini") {
    // The key ends at the first blank and the value is all that follows, blanks included. A key
    // alone is written with an empty value.
    size_t space = rest.find(' ');
    std::string key = rest.substr(0, space), value = space == std::string::npos ? "" : rest.substr(space + 1);
    fs::create_directories(path.parent_path(), ec);
    platform::ini_write_value(path, key, value);
  } else {
    return "unknown setup line: " + line;
  }
  return "";
}

// Whether every field of want is equal in have.
bool fields_match(const json &have, const json &want) {
  // Fields that only have holds are ignored, so {"op":"x"} matches an event with more fields, and
  // {} matches any event.
  for (auto it = want.begin(); it != want.end(); ++it)
    if (!have.contains(it.key()) || have[it.key()] != it.value()) return false;
  return true;
}

// "A-B" or "A" as a range of numbers from 1.
bool parse_range(const std::string &text, int *from, int *to) {
  // "3-5" gives 3 and 5, "7" gives 7 and 7. Text that is no number, a start below 1 or a reversed
  // range gives false; there is no upper limit here.
  size_t dash = text.find('-');
  try {
    *from = std::stoi(text.substr(0, dash));
    *to = dash == std::string::npos ? *from : std::stoi(text.substr(dash + 1));
  } catch (const std::exception &) {
    return false;
  }
  return *from >= 1 && *from <= *to;
}

// One row against a wanted text: = the row starts with it and is blank after it, ~ contains it.
std::string check_row(const json &screen, int row, const std::string &op, const std::string &want) {
  std::string have = screen["rows"][row - 1].get<std::string>();
  std::string trimmed = have;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  // With =, trailing blanks of the row do not count: "Hi" matches a row of Hi and 78 blanks. A
  // wanted text that itself ends in blanks matches only if it fills the whole row. Any operator
  // other than = is treated as "contains".
  bool ok = op == "=" ? trimmed == want || have == want : have.find(want) != std::string::npos;
  return ok ? "" : "row " + std::to_string(row) + " is \"" + trimmed + "\"";
}

// Check one screen line: row / rows / attr / cursor.
std::string check_screen(const json &screen, std::istringstream &in) {
  std::string what;
  in >> what;
  if (what == "row") {
    int row;
    std::string op, rest;
    in >> row >> op;
    std::getline(in, rest);
    return check_row(screen, row, op, json::parse(rest).get<std::string>());
  }
  if (what == "rows") {
    std::string range, op, rest;
    int from, to;
    in >> range >> op;
    std::getline(in, rest);
    if (!parse_range(range, &from, &to)) return "bad row range " + range;
    json want = json::parse(rest);
    // A list needs one text per row: for rows 3-5 it must have three, and row 4 is compared with
    // want[1]. A single string is instead wanted in all the rows of the range.
    if (want.is_array() && static_cast<int>(want.size()) != to - from + 1) return "the list does not fit the rows";
    for (int row = from; row <= to; ++row) {
      std::string text = want.is_array() ? want[row - from].get<std::string>() : want.get<std::string>();
      std::string problem = check_row(screen, row, op, text);
      if (!problem.empty()) return problem;
    }
    return "";
  }
  if (what == "attr") {
    int row, column, last;
    std::string columns, op, want;
    in >> row >> columns >> op >> want;
    size_t dash = columns.find('-');
    column = std::stoi(columns.substr(0, dash));
    last = dash == std::string::npos ? column : std::stoi(columns.substr(dash + 1));
    for (int k = column; k <= last; ++k) {
      // The attributes of a row are one string with two hex digits per column, so column 3 starts
      // at offset 4. They are compared as text, which makes the case of the digits count.
      std::string have = screen["attrs"][row - 1].get<std::string>().substr((k - 1) * 2, 2);
      if (have != want) return "attribute of column " + std::to_string(k) + " is " + have;
    }
    return "";
  }
  if (what == "cursor") {
    std::string op, want;
    in >> op >> want;
    // Column first, then row, both counted from 1, as check_vterm also reads them.
    std::string have = std::to_string(screen["cursor"][0].get<int>()) + "," +
                       std::to_string(screen["cursor"][1].get<int>());
    return have == want ? "" : "cursor is " + have;
  }
  return "unknown screen check " + what;
}

// The PC attribute libvterm gives a cell.
int vterm_attr(const VTermScreenCell &cell) {
  // Terminal colours number red as 1 and blue as 4, PC attributes the other way round, so the
  // table swaps those bits. Brightness comes from bold alone. Bold yellow on blue is 6 | 8 | 1 <<
  // 4, which is 0x1E; default colours without bold or blink give 7, grey on black.
  static const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : kPc[cell.fg.indexed.idx & 7];
  int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : kPc[cell.bg.indexed.idx & 7];
  return fg | (cell.attrs.bold ? 8 : 0) | bg << 4 | (cell.attrs.blink ? 0x80 : 0);
}

// The caller's whole byte stream fed to libvterm must show the caller's screen:
// every glyph, the attribute of every glyph that is not a blank, the cursor.
std::string check_vterm(const json &caller, const fs::path &board) {
  auto stream = platform::read_file(board / "caller.stream");
  if (!stream) return "no caller stream";
  // Must be released by vterm_free below, so the checks store the first problem and carry on to
  // the end instead of returning.
  VTerm *vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen *screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, stream->data(), stream->size());
  std::string problem;
  for (int r = 0; r < 25 && problem.empty(); ++r) {
    std::string text, attrs = caller["attrs"][r].get<std::string>();
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      // libvterm marks a cell that was never written with a zero character; it counts as a blank
      // here, as the rows of the screen hold blanks.
      char32_t glyph = cell.chars[0] == 0 ? U' ' : cell.chars[0];
      platform::utf8_append(text, glyph);
      int want = std::stoi(attrs.substr(static_cast<size_t>(c) * 2, 2), nullptr, 16);
      // Attributes of blanks are passed over. An attribute problem found in a row takes precedence
      // over a difference in its text, because the text is compared only while no problem is
      // stored.
      if (glyph != U' ' && problem.empty() && vterm_attr(cell) != want)
        problem = "the terminal's attribute at row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                  " is " + std::to_string(vterm_attr(cell));
    }
    if (problem.empty() && text != caller["rows"][r].get<std::string>())
      problem = "the terminal's row " + std::to_string(r + 1) + " is \"" + text + "\"";
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  vterm_free(vt);
  // libvterm counts rows and columns from 0, the caller's cursor from 1.
  if (problem.empty() && (pos.col + 1 != caller["cursor"][0] || pos.row + 1 != caller["cursor"][1]))
    problem = "the terminal's cursor is " + std::to_string(pos.col + 1) + "," + std::to_string(pos.row + 1);
  return problem;
}

// The bytes of a hex form: pairs of hex digits, blanks between groups, and
// a group followed by *N repeated N times ("4869 00*2638").
std::string hex_bytes(const std::string &form) {
  std::istringstream in(form);
  std::string out;
  for (std::string group; in >> group;) {
    // The count repeats the whole group before it: "4869 00*3" gives 48 69 00 00 00, and "4869*2"
    // would give 48 69 48 69.
    size_t star = group.find('*');
    std::string digits = group.substr(0, star), bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    int times = star == std::string::npos ? 1 : std::stoi(group.substr(star + 1));
    for (int k = 0; k < times; ++k) out += bytes;
  }
  return out;
}

// A file's bytes as a hex form, for a failure message.
std::string hex_form(const std::string &bytes) {
  std::string out;
  char hex[4];
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i]) ++run;
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += hex;
    // Runs of three or more equal bytes are shortened, and the count belongs to the single byte
    // before the star: four zero bytes become 00*4, two stay 0000.
    if (run > 2) {
      out += "*" + std::to_string(run) + " ";
      i += run;
    } else {
      ++i;
    }
  }
  return out;
}

// Check a file of the board: its whole content, as text or hex, its size,
// the bytes at an offset, or the same bytes as another file of the board.
//   file NAME = "text"   file NAME hex = "4869 00*58"   file NAME size = 2640
//   file NAME at 60 = "Do you"   file NAME same OTHER
std::string check_file(const fs::path &board, std::istringstream &in) {
  std::string name, op, rest;
  in >> name >> op;
  auto have = platform::read_file(board / name);
  if (!have) return name + " is missing";
  // The word after the name selects the form. "same", "size", "at" and "hex" are tried in turn,
  // and anything else, normally =, falls through to the comparison of the whole content at the
  // end.
  if (op == "same") {
    std::string other;
    in >> other;
    auto want = platform::read_file(board / other);
    if (!want) return other + " is missing";
    return *have == *want ? "" : name + " differs from " + other + ": " + hex_form(*have);
  }
  if (op == "size") {
    std::string eq;
    size_t size = 0;
    in >> eq >> size;
    return have->size() == size ? "" : name + " has " + std::to_string(have->size()) + " bytes";
  }
  if (op == "at") {
    size_t offset = 0;
    std::string eq;
    in >> offset >> eq;
    std::getline(in, rest);
    std::string want = json_bytes(rest);
    // An offset at or past the end yields an empty part instead of the exception substr would
    // throw, so the check fails with a message unless the wanted text is empty.
    std::string part = offset < have->size() ? have->substr(offset, want.size()) : "";
    return part == want ? "" : name + " holds " + json(part).dump() + " at " + std::to_string(offset);
  }
  if (op == "hex") {
    std::string eq;
    in >> eq;
    std::getline(in, rest);
    std::string want = hex_bytes(json::parse(rest).get<std::string>());
    return *have == want ? "" : name + " is " + hex_form(*have);
  }
  std::getline(in, rest);
  // Read through joined_bytes, so the wanted content may be several literals with repeat counts,
  // the same notation as in a "file" setup line.
  return *have == joined_bytes(rest) ? "" : name + " is " + json(std::string(have->begin(), have->end())).dump();
}

// Whether an INI file of the board has a key, letter case ignored.
bool ini_has(const fs::path &file, const std::string &key) {
  CSimpleIniA ini;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || ini.LoadFile(file.c_str()) < 0) return false;
  // The empty section name stands for keys above any section header. A null default tells a
  // missing key from one with an empty value.
  return ini.GetValue("", key.c_str(), nullptr) != nullptr;
}

// Check an INI key of the board: present, with exactly this value.
//   ini NODE1/WENDA.INI Scrolling = "N"
std::string check_ini(const fs::path &board, std::istringstream &in) {
  std::string name, key, op, rest;
  in >> name >> key >> op;
  std::getline(in, rest);
  // Presence is tested first, so that a missing key gets a message of its own and does not pass as
  // an empty value.
  if (!ini_has(board / name, key)) return key + " is not in " + name;
  std::string have = platform::ini_read_value(board / name, key);
  return have == json_bytes(rest) ? "" : key + " is " + json(have).dump();
}

// Check one line against the outcome.
std::string check(const json &out, const fs::path &board, std::string text) {
  for (size_t at; (at = text.find("$SYSDIR")) != std::string::npos;) text.replace(at, 7, board.string());
  std::istringstream in(text);
  std::string what;
  in >> what;
  if (what == "caller" || what == "local") return check_screen(out[what], in);
  if (what == "snap") {
    int k;
    std::string side;
    in >> k >> side;
    if (k < 1 || k > static_cast<int>(out["snaps"].size())) return "no snapshot " + std::to_string(k);
    return check_screen(out["snaps"][k - 1][side], in);
  }
  std::string rest;
  if (what == "vterm") return check_vterm(out["caller"], board);
  if (what == "stream") {
    std::string op;
    in >> op;
    std::getline(in, rest);
    auto have = platform::read_file(board / "caller.stream");
    std::string want = json::parse(rest).get<std::string>();
    bool found = have && have->find(want) != std::string::npos;
    if (op == "!~") return found ? "the caller was sent " + json(want).dump() : "";
    return found ? "" : "the caller was not sent " + json(want).dump();
  }
  if (what == "log") {
    std::string op;
    in >> op;
    std::getline(in, rest);
    if (op == "~") {  // some line of the log is this one
      for (const auto &line : out["log"])
        if (line == json::parse(rest)) return "";
      return "log is " + out["log"].dump();
    }
    return out["log"] == json::parse(rest) ? "" : "log is " + out["log"].dump();
  }
  if (what == "no") {
    std::string kind, name, key;
    std::streampos at = in.tellg();
    in >> kind >> name >> key;
    std::error_code ec;
    if (kind == "file") return fs::exists(board / name, ec) ? name + " exists" : "";
    if (kind == "ini") return ini_has(board / name, key) ? key + " is in " + name : "";
    in.clear();
    in.seekg(at);
  }
  if (what == "event" || what == "no") {
    if (what == "no") in >> what;
    bool want_none = text.rfind("no ", 0) == 0;
    std::getline(in, rest);
    json want = json::parse(rest);
    bool found = false;
    for (const auto &e : out["events"]) found = found || fields_match(e, want);
    if (found != want_none) return "";
    return (want_none ? "found event " : "no event ") + want.dump();
  }
  if (what == "events") {
    std::string ops, op;
    in >> ops >> op;
    std::getline(in, rest);
    json have = json::array();
    for (const auto &e : out["events"])
      if (e["op"] != "sleep") have.push_back(e["op"]);
    return have == json::parse(rest) ? "" : "ops are " + have.dump();
  }
  if (what == "count") {  // how many events have these fields
    std::getline(in, rest);
    size_t at = rest.rfind('=');
    if (at == std::string::npos) return "a count check wants = N";
    int want = std::stoi(rest.substr(at + 1));
    json fields = json::parse(rest.substr(0, at));
    int have = 0;
    for (const auto &e : out["events"]) have += fields_match(e, fields) ? 1 : 0;
    return have == want ? "" : std::to_string(have) + " events match";
  }
  if (what == "messages") {  // the sysop's listing of the message base holds the text
    std::string op;
    in >> op;
    std::getline(in, rest);
    int status = 0;
    std::string listing =
        capture(std::string(WENDA_BUILD_DIR) + "/wendahost messages --sysdir " + shell_quote(board.string()), &status);
    auto utf8 = [](const std::string &literal) { return json::parse(literal).get<std::string>(); };
    return listing.find(joined_bytes(rest, utf8)) != std::string::npos ? "" : "the messages are " + listing;
  }
  if (what == "json") {
    std::string pointer, op;
    in >> pointer >> op;
    std::getline(in, rest);
    json have = out.at(json::json_pointer(pointer));
    return have == json::parse(rest) ? "" : pointer + " is " + have.dump();
  }
  if (what == "file") return check_file(board, in);
  if (what == "ini") return check_ini(board, in);
  return "unknown check " + what;
}

// Run one step of a case on its board; a failed run stops the case.
bool run_step(const std::string &path, const std::string &name, const std::string &defaults, const Step &step,
              const fs::path &board, std::vector<Failure> &failures) {
  std::string tool = std::string(WENDA_BUILD_DIR) + "/wendahost";
  std::string problem;
  for (const auto &[line, text] : step.setup) {
    problem = apply_setup(board, text);
    // A setup line that fails is reported, but the step still runs.
    if (!problem.empty()) failures.push_back({path + ":" + std::to_string(line), problem});
  }
  // The options go into the shell command unquoted, so a case file must quote values with blanks
  // itself; the board path, keys and stream path are quoted here.
  std::string options = step.own_options ? step.options : defaults + " " + step.options;
  // The search covers the joined options, so a --clock in the file's defaults also prevents this
  // one from being added.
  if (options.find("--clock") == std::string::npos) options += " --clock '2026-12-22 14:30'";
  std::string command = tool + " run --json --sysdir " + shell_quote(board.string()) + " " + options +
                        " --keys " + shell_quote(step.keys) +
                        " --caller-stream " + shell_quote((board / "caller.stream").string());
  int status = 0;
  std::string text = capture(command, &status);
  // With exceptions turned off, output that is no JSON, such as empty output, gives a discarded
  // value, which is tested together with the exit status.
  json out = json::parse(text, nullptr, false);
  if (status != 0 || out.is_discarded()) {
    failures.push_back({path + ":" + std::to_string(step.line),
                        name + ": run failed (" + std::to_string(status) + "): " + text.substr(0, 300)});
    return false;
  }
  for (const Check &k : step.checks) {
    // A malformed check, for instance bad JSON or a missing number, throws. Caught here, it costs
    // only its own line, and the remaining checks of the step still run.
    try {
      problem = check(out, board, k.text);
    } catch (const std::exception &e) {
      problem = std::string("bad check: ") + e.what();
    }
    if (!problem.empty())
      failures.push_back({path + ":" + std::to_string(k.line), name + ": " + k.text + "\n    but " + problem});
  }
  return true;
}
}  // namespace

std::vector<Failure> run_case_file(const std::string &path, int *count) {
  std::vector<Failure> failures;
  CaseFile file = parse(path);
  *count = static_cast<int>(file.cases.size());
  // The process id keeps test processes that run at the same time out of each other's boards.
  fs::path base = fs::temp_directory_path() / ("wenda-cases-" + std::to_string(::getpid()));
  for (size_t i = 0; i < file.cases.size(); ++i) {
    const Case &c = file.cases[i];
    fs::path board = base / std::to_string(i);
    std::error_code ec;
    // Clears what an earlier process with the same id may have left, so that init starts on an
    // empty place.
    fs::remove_all(board, ec);
    int status = 0;
    std::string tool = std::string(WENDA_BUILD_DIR) + "/wendahost";
    capture(tool + " init " + shell_quote(board.string()) + " >/dev/null", &status);
    // Later steps build on the board the earlier ones left, so a failed run ends this case. The
    // break leaves only this loop, and the next case still runs.
    for (const Step &step : c.steps)
      if (!run_step(path, c.name, file.defaults, step, board, failures)) break;
  }
  fs::remove_all(base);
  return failures;
}

}  // namespace cases
