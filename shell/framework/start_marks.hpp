#pragma once

// Marks for measuring where a start and a bridge call spend their time. Each kind is written only
// where its environment variable names a file, which it appends to, one line per mark, with the
// wall clock (CLOCK_REALTIME, nanoseconds since the epoch, the clock a page's
// performance.timeOrigin is given in). Without the variable a mark does nothing but look the
// variable up once.
//
// TESSALINE_START_MARKS: the start-up's phases, "phase nanoseconds", set on the main thread only.
// TESSALINE_CALL_MARKS: every bridge call with its command, "command ok|failed received answered",
// the call received by the bridge and answered.

#include <string_view>

namespace tessaline::framework {

/// Notes that the start has reached `phase` (a short name without spaces).
void mark_start_phase(const char* phase);

/// The marks' clock: the wall clock in nanoseconds since the epoch.
long long mark_clock_ns();

/// Whether bridge calls are marked (TESSALINE_CALL_MARKS names a file).
bool bridge_calls_marked();

/// Notes a bridge call of `command`, received at `received_ns` (mark_clock_ns) and answered now,
/// `ok` or failed. Characters of the command other than letters, digits and `:|_-` are written as
/// `?`, so that a line stays one line of four fields. Safe from any thread.
void mark_bridge_call(std::string_view command, bool ok, long long received_ns);

}  // namespace tessaline::framework
