// The two-window chat. Until the chat engine lands, a caller with ANSI is
// served by the line chat, which every terminal can show.
#include "chat/wendachat.h"

// Run the chat, then the closing sequence.
void RunTwoWindowChat(WendaChat &w) { RunLineChat(w); }
