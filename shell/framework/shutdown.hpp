#pragma once

// The end of a running application: its background work is brought to a stop before the process
// goes, so that no thread is still inside a service, a Secret Service call or an HTTP transfer when
// anything it uses is destroyed.

#include <chrono>
#include <memory>
#include <vector>

#include "framework/service.hpp"
#include "framework/worker_pool.hpp"

namespace tessaline::framework {

/// On the main thread, once the event loop has ended: each service stops (joining its own threads),
/// last registered first; then the application-command queue finishes the commands it holds (a
/// token cleared at sign-out just before the window closed is still cleared) and the worker pool
/// the jobs it holds (a report being written is still written); both join their threads. Answers
/// that these produce find no page any more and are dropped.
void stop_background_work(const std::vector<std::shared_ptr<Service>>& services, SerialQueue& commands,
                          WorkerPool& pool);

/// From a thread of its own: ends the process with status 0 (as `end_process`) once `grace` has
/// passed, should it not have ended by then. For a stop that waits on something stuck: a thread
/// blocked in the keyring or on a D-Bus peer that never answers cannot be joined.
void end_process_after(std::chrono::milliseconds grace);

/// Ends the process with `status` once `stop_background_work` has run: buffered output is flushed,
/// and neither static destructors nor the libraries' exit handlers run, since the toolkit's and
/// the web engine's own threads may still be using what they would tear down.
[[noreturn]] void end_process(int status);

}  // namespace tessaline::framework
