#pragma once

// Marks of the start-up's phases, for measuring where a start spends its time. With the environment
// variable TESSALINE_START_MARKS naming a file, each mark appends one line to it: the phase's name
// and the wall clock (CLOCK_REALTIME, nanoseconds since the epoch, the clock a page's
// performance.timeOrigin is given in). Without it a mark does nothing but look the variable up once.
// Marks are set on the main thread only.

namespace tessaline::framework {

/// Notes that the start has reached `phase` (a short name without spaces).
void mark_start_phase(const char* phase);

}  // namespace tessaline::framework
