/* A module built against a host table one operation longer than this
   host's: the loader must refuse it before its entry can reach past the end
   of the table. */
#include "host/host.h"

__attribute__((visibility("default"))) const uint32_t wenda_module_operations = HOST_OPERATION_COUNT + 1;

int wenda_module_main(int argc, char **argv, const struct HostOperationTable *host, struct HostValueBlock *values) {
  (void)argc, (void)argv, (void)values;
  host->print("ran", 3);
  return 7;
}
