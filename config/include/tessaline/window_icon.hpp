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

/// The application's default window icon, compiled in (rendered from the web icon at build time).
const WindowIcon& default_window_icon();

}  // namespace tessaline
