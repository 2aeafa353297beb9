#pragma once

#include <functional>

namespace tessaline::framework {

/// Runs `task` on the main (GTK) thread's loop, from any thread. Tasks run in the order posted.
void post_to_main(std::function<void()> task);

}  // namespace tessaline::framework
