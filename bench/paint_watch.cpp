// The render benchmark's paint stamp: watches the X display of $DISPLAY and prints one line each
// time something is drawn on it after it was last reported: the time the X server drew it (its
// event time, the server's monotonic milliseconds, moved onto the wall clock that a page's
// performance.timeOrigin is given in), then the bounding box of what was drawn:
//
//   <wall-clock ms> <x> <y> <width> <height>
//
// The first line is "ready", once the watch is in place. With one window on the display, the first
// line after a change of its page is the frame that shows the change reaching the screen.
// Usage: tessaline_paint_watch (ends when its standard output or the display goes away)

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

double milliseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessaline_paint_watch: cannot open the display\n");
    return 1;
  }
  int event_base = 0;
  int error_base = 0;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    std::fprintf(stderr, "tessaline_paint_watch: the display has no DAMAGE extension\n");
    return 1;
  }
  // Damage to the root window includes what is drawn in the windows on it.
  const Damage damage = XDamageCreate(display, DefaultRootWindow(display), XDamageReportBoundingBox);
  XSync(display, False);
  if (std::printf("ready\n") < 0 || std::fflush(stdout) != 0) return 0;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
    // The server's time is CLOCK_MONOTONIC in milliseconds, wrapping at 2^32.
    const double monotonic = milliseconds(CLOCK_MONOTONIC);
    const double wall = milliseconds(CLOCK_REALTIME);
    const auto now32 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(monotonic));
    const double age = static_cast<double>(static_cast<std::uint32_t>(now32 - notify.timestamp));
    const double drawn =
        wall - (monotonic - static_cast<double>(static_cast<std::uint64_t>(monotonic))) - age;
    // Reports the next drawing again, whatever was drawn until now.
    XDamageSubtract(display, damage, None, None);
    XFlush(display);
    if (std::printf("%.3f %d %d %d %d\n", drawn, notify.area.x, notify.area.y, notify.area.width,
                    notify.area.height) < 0 ||
        std::fflush(stdout) != 0) {
      return 0;
    }
  }
}
