// Threads that come back to the interpreter while it shuts down.
//
// CPython ends a thread that takes the interpreter lock once finalization has begun, and on glibc
// it does so by unwinding the thread's stack (pthread_exit). Unwinding through the module's and
// the core's frames cannot end well (a noexcept destructor or a guard that must not let anything
// through terminates the process), and the process is ending anyway. So from the module's exit
// hook on, a thread that comes back from the core never touches the interpreter again: it waits
// for the process to end.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string_view>

namespace quillon::python {

namespace py = pybind11;

// Blocks the calling thread until the process ends.
[[noreturn]] void ParkThread();

// For a catch (...) handler around code that may take the interpreter lock. The unwinding with
// which pthread_exit ends the thread is no C++ exception: then the thread is parked, keeping the
// unwinding out of the frames further out. A C++ exception is thrown on.
[[noreturn]] void ParkOrRethrow();

// Called from the module's exit hook with the interpreter lock held, before the interpreter
// begins to finalize: threads that come back from the core later are parked, and those already
// on their way back have retaken the lock when this returns. The calling thread, which goes on
// to finalize the interpreter, is never parked.
void BeginInterpreterExit();

// One thread's way back to the interpreter: parks the thread when the exit has begun, else counts
// it until the lock is retaken, so that the exit hook waits for it.
class ReturnToInterpreter {
 public:
  ReturnToInterpreter();
  ReturnToInterpreter(const ReturnToInterpreter&) = delete;
  ReturnToInterpreter& operator=(const ReturnToInterpreter&) = delete;
  ~ReturnToInterpreter();
};

// The interpreter lock released for the lifetime of the object, taken back on destruction unless
// the interpreter is exiting by then.
class InterpreterReleased {
 public:
  InterpreterReleased() { released_.emplace(); }
  InterpreterReleased(const InterpreterReleased&) = delete;
  InterpreterReleased& operator=(const InterpreterReleased&) = delete;
  ~InterpreterReleased() {
    ReturnToInterpreter returning;
    released_.reset();
  }

 private:
  std::optional<py::gil_scoped_release> released_;
};

// Calls `callable` with `text` as a str (U+FFFD for bytes that are not UTF-8), from a thread that
// holds the interpreter lock. Should the interpreter end the thread inside the call, the thread is
// parked there, before anything releases a Python object without the lock. An exception of the
// callable is thrown as py::error_already_set.
void CallWithText(const py::handle& callable, std::string_view text);

}  // namespace quillon::python
