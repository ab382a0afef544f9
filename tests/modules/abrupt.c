/* A module in plain C, built without unwind tables: a call that ends under
   it must leave it without a throw passing through its frames. It begins a
   rewrite of ABRUPT.DAT and waits; only a run that gets its key back
   finishes the rewrite. "alt" first installs a sysop-key handler that hangs
   up from inside the host's wait. */
#include <stdio.h>
#include <string.h>

#include "host/host.h"

static const struct HostOperationTable *Host;
HOST_MODULE_DECLARE_OPERATIONS();

/* Any Alt key hangs up, from a handler the host calls while the module waits. */
static int HangUpOnAnyKey(void *context, unsigned key) {
  (void)context, (void)key;
  Host->print("hanging up", 10);
  Host->hang_up();
  Host->print("resumed", 7);
  return 1;
}

int wenda_module_main(int argc, char **argv, const struct HostOperationTable *host, struct HostValueBlock *values) {
  char path[HOST_PATH_SIZE + 16];
  int file;
  Host = host;
  snprintf(path, sizeof path, "%sABRUPT.DAT", values->HostSysDir);
  if (argc > 1 && strcmp(argv[1], "alt") == 0) host->install_handler(HOST_HANDLER_SYSOP_KEY, HangUpOnAnyKey, NULL);
  file = host->file_open(path, HOST_OPEN_REWRITE_TEXT);
  if (file < 0) return 1;
  host->file_write(file, "half", 4);
  host->print("waiting", 7);
  host->wait_key();
  host->print("resumed", 7);
  host->file_write(file, " and whole\n", 11);
  host->file_close(file);
  return 42;
}
