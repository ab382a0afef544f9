// The nodes' folders of a system directory, NODE1 to NODE999: a board's
// nodes have theirs from their first call, a door's node from the door's
// first run there, and a node that never ran has none until a setting of it
// is written.
#pragma once
#include <filesystem>
#include <string_view>

namespace platform {

// The highest node number a board has; more nodes than one machine's board
// is built for is a typing error.
constexpr int kHighestNode = 999;

// The node a folder's name stands for (NODE7, any letter case); 0 when it is none.
int node_of_folder(std::string_view name);
// The highest node that has its folder in the system directory; 0 when none has.
int highest_node_folder(const std::filesystem::path &root);

}  // namespace platform
