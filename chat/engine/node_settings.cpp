// The chat's reads of the node settings file WENDA.INI, with the values the
// chat uses when a key is missing or empty.
#include <stdlib.h>

#include "chat/wendachat.h"

static const char kDefaultBegin[] = "Hello, this is your Sysop speaking.";

// The node's settings file, "%sWENDA.INI" in the node directory.
static void NodeSettingsFile(char *file, size_t size) { HostFormat(file, size, "%sWENDA.INI", HostNodeDir); }

// A colour number read with room for nine digits; an empty value is the fallback.
int NodeColor(const char *key, const char *fallback) {
  char file[HOST_PATH_SIZE + 16], value[10];
  NodeSettingsFile(file, sizeof file);
  HostIniRead(file, key, value, sizeof value);
  return atoi(value[0] != 0 ? value : fallback);
}

// The begin message, at most 60 characters; empty means the default text.
void NodeBegin(char begin[kBeginSize]) {
  char file[HOST_PATH_SIZE + 16];
  NodeSettingsFile(file, sizeof file);
  HostIniRead(file, "Begin", begin, kBeginSize);
  if (begin[0] == 0) HostFormat(begin, kBeginSize, "%s", kDefaultBegin);
}

// The Scrolling value with room for one character.
void NodeScrolling(char scrolling[2]) {
  char file[HOST_PATH_SIZE + 16];
  NodeSettingsFile(file, sizeof file);
  HostIniRead(file, "Scrolling", scrolling, 2);
}
