// A module that breaks the rule of host/host.h: it holds heap memory across
// a key wait, and the call ends in that wait. The host leaves its frames
// without running its free, so the memory is lost; the sanitized suite must
// see that, as it would in a module of ours.
#define WENDA_MODULE
#include <stdlib.h>
#include <string.h>

#include "host/host.h"

HOST_MODULE_DECLARE_OPERATIONS();

extern "C" __attribute__((visibility("default"))) int wenda_module_main(int, char **, const HostOperationTable *host,
                                                                        HostValueBlock *values) {
  HostBind(host, values);
  char *held = static_cast<char *>(malloc(4096));
  memset(held, 'x', 4096);
  HostPrint("holding");
  HostWaitKey();
  free(held);
  return 0;
}
