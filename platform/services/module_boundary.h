// The crossing between the host's code and a module's. A host service ends
// the call (a hang-up, a caller gone) by throwing, but the throw never
// travels through the module's frames: the module may be C, or C++ built
// without exceptions or unwind tables, or hold a catch-all, and any of
// these would end the process or have the module run on after its call.
// So every table entry catches what its service throws and leaves the
// module's frames at once for the place where the host last called into
// the module, where the same exception is thrown again, in host frames.
#pragma once
#include <exception>
#include <type_traits>

namespace platform {

// Run module code (an entry, a key handler); what a host service under it threw is thrown here.
void module_enter(void (*code)(void *), void *context);

// Keep what the running host service threw; false when no module code is under it.
bool module_keep_end(std::exception_ptr ended);

// Leave the module's frames for the innermost module_enter, which throws what was kept.
[[noreturn]] void module_leave();

// Run module code and hand back its result.
template <class Code>
auto module_call(Code &&code) -> decltype(code()) {
  using Result = decltype(code());
  if constexpr (std::is_void_v<Result>) {
    module_enter([](void *c) { (*static_cast<std::remove_reference_t<Code> *>(c))(); }, &code);
  } else {
    Result result{};
    auto keep = [&] { result = code(); };
    module_enter([](void *k) { (*static_cast<decltype(keep) *>(k))(); }, &keep);
    return result;
  }
}

// The table entry of a host service: the service as module code reaches it.
template <auto Service>
struct ModuleEntry;
template <class Result, class... Args, Result (*Service)(Args...)>
struct ModuleEntry<Service> {
  // Serve one call of the module; a throw leaves the module at once.
  static Result serve(Args... args) {
    try {
      return Service(args...);
    } catch (...) {
      if (!module_keep_end(std::current_exception())) throw;
    }
    module_leave();
  }
};
template <auto Service>
constexpr auto module_entry = &ModuleEntry<Service>::serve;

}  // namespace platform
