#include "framework/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace tessaline::framework {

void post_to_main(std::function<void()> task) {
  // Always queue a source on the default context. g_main_context_invoke() would run the task right
  // here, on the calling worker thread, whenever the main thread does not hold the context at that
  // moment — the wrong thread, and a wake-up the main loop never sees.
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tessaline::framework
