#include "services/service_call.hpp"

#include <glib.h>

namespace tessaline::testing {

namespace {
// Far beyond any answer these tests wait for; only there so that a lost reply cannot hang ctest.
constexpr guint kGuardSeconds = 60;
}  // namespace

bool run_until(const std::function<bool()>& done) {
  bool gave_up = false;
  guint guard = g_timeout_add_seconds(
      kGuardSeconds,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &gave_up);
  // Conditions may also turn true on other threads (a test server), which do not wake the loop.
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !gave_up) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!gave_up) g_source_remove(guard);
  return !gave_up;
}

void start_call(framework::Service& service, std::string_view command, const nlohmann::json& args,
                PendingCall& pending) {
  framework::InvokeOrigin origin{"main", true, "tessaline://localhost/index.html"};
  service.invoke(command, args, origin, [&pending](framework::CommandResult result) {
    pending.result = std::move(result);
    pending.answered = true;
  });
}

framework::CommandResult call(framework::Service& service, std::string_view command,
                              const nlohmann::json& args) {
  PendingCall pending;
  start_call(service, command, args, pending);
  if (!run_until([&] { return pending.answered; })) return framework::CommandResult::failure("no answer");
  return pending.result;
}

}  // namespace tessaline::testing
