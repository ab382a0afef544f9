// Module code run in-process on a node: the body runs as a module's entry, so
// its Host* calls reach a real node with its screens and its system tree.
#pragma once
#ifndef WENDA_MODULE
#define WENDA_MODULE
#endif
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/services/scripted_run.h"

class ModuleHarness {
 public:
  // A node on an empty board of its own, with the keys a module will read.
  explicit ModuleHarness(platform::NodeSetup base = {}, const std::vector<std::string> &keys = {})
      : setup_(with_board(base)), feed_(keys, platform::Charset::Utf8), clock_(0) {
    node_ = std::make_unique<platform::Node>(setup_, clock_, feed_, observer_);
  }
  // The board goes with the harness.
  ~ModuleHarness() { std::filesystem::remove_all(setup_.sysdir); }

  // Run body as the module of one call.
  platform::Node::End run(std::function<void()> body) {
    current() = std::move(body);
    return node_->run_entry(entry, "TEST", {}, nullptr);
  }
  // The board's system directory and the node, to look at afterwards.
  const std::filesystem::path &sysdir() const { return setup_.sysdir; }
  platform::Node &node() { return *node_; }

 private:
  // The body of the run in progress.
  static std::function<void()> &current() {
    static std::function<void()> body;
    return body;
  }
  // The module entry the node calls: bind the host, run the body.
  static int entry(int, char **, const HostOperationTable *ops, HostValueBlock *values) {
    HostBind(ops, values);
    current()();
    return 0;
  }
  // A fresh, empty board for each harness.
  static platform::NodeSetup with_board(platform::NodeSetup setup) {
    static int boards = 0;
    setup.sysdir = std::filesystem::temp_directory_path() /
                   ("wenda-module-" + std::to_string(::getpid()) + "-" + std::to_string(++boards));
    std::filesystem::remove_all(setup.sysdir);
    std::filesystem::create_directories(setup.sysdir / "WENDA");
    return setup;
  }

  platform::NodeSetup setup_;
  platform::ScriptFeed feed_;
  platform::VirtualClock clock_;
  platform::NodeObserver observer_;
  std::unique_ptr<platform::Node> node_;
};
