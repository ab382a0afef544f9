// The module loader.
#include "platform/services/module_loader.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include "platform/base/own_program.h"

namespace fs = std::filesystem;

namespace platform {

LoadedModule::~LoadedModule() {
  if (handle_) dlclose(handle_);
}

// Find, open and bind a module; a name is one plain word, never a path.
std::unique_ptr<LoadedModule> load_module(const fs::path &folder, const std::string &name, std::string &error) {
  if (name.empty() || name.find_first_of("/\\.:") != std::string::npos) {
    error = "not a module name";
    return nullptr;
  }
  std::string wanted = name + ".so";
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    std::string file = entry.path().filename().string();
    if (strcasecmp(file.c_str(), wanted.c_str()) != 0) continue;
    void *handle = dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      error = dlerror();
      return nullptr;
    }
    auto entry_fn = reinterpret_cast<HostModuleMain>(dlsym(handle, HOST_MODULE_ENTRY));
    if (!entry_fn) {
      error = "no module entry";
      dlclose(handle);
      return nullptr;
    }
    // A module built against a longer table would call past the end of this one.
    const auto *wants = static_cast<const uint32_t *>(dlsym(handle, HOST_MODULE_OPERATIONS));
    uint32_t wanted_operations = wants ? *wants : HOST_MODULE_OPERATIONS_BEFORE_COUNTING;
    if (wanted_operations > HOST_OPERATION_COUNT) {
      error = file + " was built against " + std::to_string(wanted_operations) + " host operations; this host has " +
              std::to_string(HOST_OPERATION_COUNT) + ": build the module against this host's host/host.h";
      dlclose(handle);
      return nullptr;
    }
    return std::make_unique<LoadedModule>(handle, entry_fn);
  }
  error = "not installed";
  return nullptr;
}

// modules/ beside the executable (the build folder), else the installed
// PREFIX/lib/wendahost/modules beside PREFIX/bin.
fs::path default_module_folder() { return own_program_folder("modules", "lib/wendahost/modules"); }

}  // namespace platform
