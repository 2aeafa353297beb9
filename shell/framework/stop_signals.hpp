#pragma once

// The signals that ask the program to end (the session ending, a terminal's interrupt or hang-up),
// shared by the process entry, which catches them from its first instruction on, and the event
// loop, which takes them over once it runs. Header only: the process entry links nothing else.

#include <array>
#include <csignal>

namespace tessaline::framework {

inline constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

/// Where the process entry's own handler notes a stop signal that came before the event loop took
/// the signals over: the signal's number, 0 while none has come.
using EarlyStop = const volatile std::sig_atomic_t*;

/// Whether a stop signal has come by way of `early`, which may be null (nobody caught any).
inline bool stop_requested(EarlyStop early) { return early != nullptr && *early != 0; }

}  // namespace tessaline::framework
