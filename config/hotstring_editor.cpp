// The hotstring editor.
#include "config/wendacfg.h"

// Not yet here.
void RunHotstringEditor(WendaCfg &c) { (void)c; }
