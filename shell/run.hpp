#pragma once

#include "framework/application.hpp"

namespace tessaline {

/// The program: registers the services and the command handler, builds the context on its own
/// thread, builds the application and runs its event loop. Never returns; every start-up failure
/// is fatal.
[[noreturn]] void run(const framework::RunOptions& options);

}  // namespace tessaline
