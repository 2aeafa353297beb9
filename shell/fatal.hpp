#pragma once

// Start-up failures are fatal: the report (message, thread name, source position) goes to standard
// error and the process aborts at once, without unwinding or clean-up.

#include <source_location>
#include <string_view>

namespace tessaline {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

}  // namespace tessaline
