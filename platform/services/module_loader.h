// Modules are shared objects in a module folder, found by name with letter
// case ignored; each is loaded for one run and unloaded after it.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/host.h"

namespace platform {

class LoadedModule {
 public:
  LoadedModule(void *handle, HostModuleMain entry) : handle_(handle), entry_(entry) {}
  ~LoadedModule();
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;
  HostModuleMain entry() const { return entry_; }

 private:
  void *handle_;
  HostModuleMain entry_;
};

// The module named (WENDACHAT finds wendachat.so), or nothing with the reason in error.
std::unique_ptr<LoadedModule> load_module(const std::filesystem::path &folder, const std::string &name,
                                          std::string &error);
// The folder beside the running executable where the build puts the modules.
std::filesystem::path default_module_folder();

}  // namespace platform
