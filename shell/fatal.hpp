#pragma once

// Start-up failures are fatal: the report (message, thread name, source position) goes to standard
// error and the process aborts at once, without unwinding or clean-up.

#include <string_view>

namespace tessaline {

/// Where a report was made: the caller's file and line. The compilers' own builtins, since clang's
/// <source_location> does not work with the standard library of the build machine.
struct SourcePosition {
  const char* file = __builtin_FILE();
  int line = __builtin_LINE();
};

/// Remembers the calling thread as the main thread, which reports name "main". Called once at the
/// process entry, before any other thread starts. The thread is not renamed for it: on Linux the main
/// thread's name is the process's own, which `ps`, `top` and system monitors show.
void note_main_thread();

[[noreturn]] void fatal(std::string_view message, SourcePosition where = {});

}  // namespace tessaline
