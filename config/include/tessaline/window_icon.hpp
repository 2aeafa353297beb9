#pragma once

#include <cstdint>
#include <span>

namespace tessaline {

/// A raw raster: `width` x `height` pixels of four 8-bit channels (red, green, blue, alpha, not
/// premultiplied), rows from top to bottom.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The application's default window icon, compiled in (rendered from the web icon at build time):
/// 512 x 512, the largest of `window_icon_sizes`.
const WindowIcon& default_window_icon();

/// The same icon rendered at build time at each size window managers pick from (16 to 512 pixels
/// square), smallest first, so that none has to be scaled while the program starts.
std::span<const WindowIcon> window_icon_sizes();

}  // namespace tessaline
