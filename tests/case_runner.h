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
//   ?caller cursor = 2,5
//   ?snap 1 caller row 2 = "..."                     the same on a snapshot
//   ?log = ["WendaChat: Initiated"]                  the whole log
//   ?event {"op": "menu", "n": 19}                   some event has these fields
//   ?no event {"op": "play"}
//   ?events ops = ["install", "menu"]                the ops in order (sleeps left out)
//   ?count {"op": "sleep", "ms": 50} = 18            how many events have these fields
//   ?messages ~ "-= WendaChat v2.02 =-"              `wendahost messages` lists this text
//   ?stream ~ "text"                                 the caller's byte stream contains text (!~: does not)
//   ?json end = "returned"                           a field of the outcome (JSON pointer)
//   ?file WENDA/X = "bytes"                           a file's whole content afterwards
//   ?file WENDA/WENDA.YEL = "A\nx\n" x 99 + "B\ny\n"   literals joined with +, each repeated x N
//                                                    (the same form as the file setup line)
//   ?file WENDA/X.WCL hex = "4869 00*2638"           the same in hex; a group*N repeats N times
//   ?file WENDA/X.WCL size = 2640                    its length
//   ?file WENDA/X.WCL at 60 = "Do you"               the bytes at an offset
//   ?file WENDA/X.WCL same WENDA/WENDA.WCL           the same bytes as another file of the board
//   ?no file WENDA.MUS                               a file that must not exist
//   ?ini WENDACFG.INI Lang2File = "GERMAN"           an INI key is present with this value
//   ?no ini WENDACFG.INI User1                       an INI key is absent
//   ?caller attr 1 1-63 = 0b                         a range of columns of one row
//   ?vterm                                           libvterm, fed the caller's bytes, shows the caller screen
//
// A case may run several calls on its board, one after the other: a line
// "then" starts the next call, with setup, run, keys and checks of its own.
// A `run` line before the first case gives the file's default options; a
// case's `run` line replaces them, a `run+` line adds to them.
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
