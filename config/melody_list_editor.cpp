// The melody list editor.
#include "config/wendacfg.h"

// Not yet here.
void RunMelodyListEditor(WendaCfg &c) { (void)c; }
