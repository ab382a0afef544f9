// The crossing between host and module code, by setjmp and longjmp: C's
// own way out of frames, which needs nothing of the frames it leaves.
#include "platform/services/module_boundary.h"

#include <csetjmp>

namespace platform {
namespace {
// One call of the host into module code, innermost first.
struct ModuleCall {
  std::jmp_buf resume;
  std::exception_ptr ended;  // what a host service under it threw
  ModuleCall *outer;
};
thread_local ModuleCall *t_innermost = nullptr;

// Run code with its way back marked; false when a host service left it.
// Nothing here is changed between setjmp and longjmp, so nothing is lost.
bool module_run_marked(ModuleCall &call, void (*code)(void *), void *context) {
  if (setjmp(call.resume) != 0) return false;
  code(context);
  return true;
}
}  // namespace

// Run module code; a host service that ended it has its exception thrown on from here.
void module_enter(void (*code)(void *), void *context) {
  ModuleCall call{};
  call.outer = t_innermost;
  t_innermost = &call;
  struct Unmark {  // also when a module lets an exception of its own out
    ModuleCall &call;
    ~Unmark() { t_innermost = call.outer; }
  };
  bool finished;
  {
    Unmark unmark{call};
    finished = module_run_marked(call, code, context);
  }
  if (!finished) std::rethrow_exception(call.ended);
}

// Keep what ended the service for the innermost module call, if there is one.
bool module_keep_end(std::exception_ptr ended) {
  if (!t_innermost) return false;
  t_innermost->ended = std::move(ended);
  return true;
}

// Back to where the host called into module code, past the module's frames.
void module_leave() { std::longjmp(t_innermost->resume, 1); }

}  // namespace platform
