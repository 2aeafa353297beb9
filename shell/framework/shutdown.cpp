#include "framework/shutdown.hpp"

#include <unistd.h>

#include <cstdio>

namespace tessaline::framework {

void stop_background_work(const std::vector<std::shared_ptr<Service>>& services, SerialQueue& commands,
                          WorkerPool& pool) {
  for (auto it = services.rbegin(); it != services.rend(); ++it) (*it)->stop();
  commands.stop();
  pool.stop();
}

void end_process(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace tessaline::framework
