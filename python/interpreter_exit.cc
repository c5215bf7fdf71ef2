/*
 * Coordinates core threads with interpreter shutdown through one mutex-guarded state: an exit
 * flag, the finalizing thread's id and a count of threads retaking the interpreter lock. The exit
 * hook sets the flag, then waits for the count to reach zero; another thread arriving afterwards
 * parks instead of being counted.
 */
#include "python/interpreter_exit.h"

#include "python/mapping.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace quillon::python {
namespace {

struct ExitState {
  std::mutex mu;
  std::condition_variable returned;
  bool exiting = false;
  std::thread::id finalizer;
  int returning = 0;  // threads between the check below and the lock retaken
};

ExitState& State() {
  static auto* state = new ExitState;  // parked threads outlive static destruction
  return *state;
}

}  // namespace

void ParkThread() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

void ParkOrRethrow() {
  if (std::current_exception()) throw;
  ParkThread();
}

void BeginInterpreterExit() {
  ExitState& s = State();
  {
    std::lock_guard lock(s.mu);
    s.exiting = true;
    s.finalizer = std::this_thread::get_id();
    if (s.returning == 0) return;
  }
  // Declared before the mutex lock, so destroyed after it: the mutex must be free before the
  // interpreter lock is retaken, or a returning thread's destructor could deadlock.
  py::gil_scoped_release unlocked;  // the lock they are waiting for
  std::unique_lock lock(s.mu);
  s.returned.wait(lock, [&] { return s.returning == 0; });
}

ReturnToInterpreter::ReturnToInterpreter() {
  ExitState& s = State();
  std::unique_lock lock(s.mu);
  if (s.exiting && std::this_thread::get_id() != s.finalizer) {
    // A parked thread still holding the mutex would block the exit hook.
    lock.unlock();
    ParkThread();
  }
  ++s.returning;
}

ReturnToInterpreter::~ReturnToInterpreter() {
  ExitState& s = State();
  std::lock_guard lock(s.mu);
  if (--s.returning == 0) s.returned.notify_all();
}

void CallWithText(const py::handle& callable, std::string_view text) {
  // Stays outside the try, so parking in the handler never drops its reference without the
  // interpreter lock.
  const py::str argument = DecodedText(text);
  PyObject* result = nullptr;
  try {
#if PY_VERSION_HEX >= 0x03090000
    result = PyObject_CallOneArg(callable.ptr(), argument.ptr());
#else
    result = PyObject_CallFunctionObjArgs(callable.ptr(), argument.ptr(), nullptr);
#endif
  } catch (...) {
    ParkOrRethrow();
  }
  if (result == nullptr) throw py::error_already_set();
  Py_DECREF(result);
}

}  // namespace quillon::python
