// A C++ module that swallows every exception and may throw none: a call
// that ends in the module it starts (ABRUPT, through menu function 60) must
// end it too, without the catch ever seeing the end.
#define WENDA_MODULE
#include "host/host.h"

HOST_MODULE_DECLARE_OPERATIONS();

extern "C" __attribute__((visibility("default"))) int wenda_module_main(int, char **, const HostOperationTable *host,
                                                                        HostValueBlock *values) noexcept {
  HostBind(host, values);
  try {
    HostMenuFunction(HOST_MENU_RUN_MODULE, "ABRUPT alt");
  } catch (...) {
    HostPrint("swallowed");
  }
  HostPrint("resumed");
  return 42;
}
