// Screen cases as data: each case names a board, a call and what the
// screens, log, events, user record and files must show afterwards.
//
//   !a caller without ANSI gets the question        starts a case
//   run --no-ansi --clock "2026-12-22 14:30"        wendahost run options (shell words)
//   keys ["r:y", "r:\r"]                             the --keys array
//   file WENDA/WENDA.ALL "Test Caller\n"             a file of the board (JSON string, latin-1 = bytes)
//   rm WENDA/WENDA.WCL                               a file removed from the board
//   ini NODE1/WENDA.INI Select y                     an INI key set
//   ?caller row 3 = "text"                           the row starts with text, blanks after it
//   ?local row 3 ~ "text"                            the row contains text
//   ?caller rows 4-11 = ""                           each row of the range, as row =; ~ works too
//   ?caller rows 2-3 = ["first", "second"]           one text a row
//   ?caller attr 3 5 = 0e                            attribute of column 5 of row 3 (from 1)
//   ?caller attr 3 5-9 = 0e                          the same for columns 5 to 9
//   ?caller cursor = 2,5
//   ?snap 1 caller row 2 = "..."                     the same on a snapshot
//   ?log = ["WendaChat: Initiated"]                  the whole log
//   ?event {"op": "menu", "n": 19}                   some event has these fields
//   ?no event {"op": "play"}
//   ?events ops = ["install", "menu"]                the ops in order (sleeps left out)
//   ?json end = "returned"                           a field of the outcome (JSON pointer)
//   ?file WENDA/X = "bytes"                           a file's whole content afterwards
//   ?vterm                                           libvterm, fed the caller's bytes, shows the caller screen
//
// In keys lines and checks, {{N*TEXT}} stands for TEXT written N times:
//   keys ["l:{{79*a}}"]   ?local row 4 = "{{79*a}}"
#pragma once
#include <string>
#include <vector>

namespace cases {

struct Failure {
  std::string where;  // file:line
  std::string what;
};

// Run every case of a file; returns the failures.
std::vector<Failure> run_case_file(const std::string &path, int *count);

}  // namespace cases
