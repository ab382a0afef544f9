// The drop files of boards older than DOOR32.SYS that boards still write
// beside it: CHAIN.TXT, DORINFOn.DEF, SFDOORS.DAT and CALLINFO.BBS. None
// names a socket: a remote caller's line comes from the door's options.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/door/drop_file.h"

namespace platform {

// CHAIN.TXT: 31 lines (or more), the caller's real name on line 3, no node.
DropFileResult parse_chain_txt(const std::vector<std::string> &lines);
// DORINFOn.DEF: 13 lines; the node is the n of the file's name (1-9, 0 for 10, A-Z for 11-36).
DropFileResult parse_dorinfo(const std::vector<std::string> &lines, std::string_view file_name);
// SFDOORS.DAT: the caller on line 2, the node on line 24 where the file is that long.
DropFileResult parse_sfdoors(const std::vector<std::string> &lines);
// CALLINFO.BBS: the caller on line 1, LOCAL or REMOTE on line 28, the node on line 35 where there is one.
DropFileResult parse_callinfo(const std::vector<std::string> &lines);

// The node a DORINFOn.DEF's or DORINFO.n's name gives; 0 when it gives none.
int dorinfo_node(std::string_view file_name);

}  // namespace platform
