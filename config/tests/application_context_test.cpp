/*
 * Checks the generated context against the values it is built from: identity, the single window
 * with its flags, the content security policy, package information and the compiled-in icons. Most
 * tests share one context, built once and kept in a function-local static.
 */
#include "tessaline/application_context.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Built on first use and kept for the whole run. It is dereferenced without a check, so it relies
// on the build succeeding, which the Builds test asserts.
const tessaline::ApplicationContext& context() {
  static const tessaline::ContextResult result = tessaline::generated_context(tessaline::embedded_assets());
  return *result.context;
}

TEST(GeneratedContext, Builds) {
  const auto result = tessaline::generated_context(tessaline::embedded_assets());
  ASSERT_TRUE(result.context.has_value());
  EXPECT_FALSE(result.error.has_value());
  // The assets are referenced, not copied.
  EXPECT_EQ(result.context->assets, &tessaline::embedded_assets());
}

TEST(GeneratedContext, Identity) {
  const auto& config = context().configuration;
  EXPECT_EQ(config.product_name, "Tessaline Control");
  EXPECT_EQ(config.version, "1.0.1");
  EXPECT_EQ(config.identifier, "de.marvento.tessaline.control");
  EXPECT_EQ(config.front_end_folder, "../dist");
  EXPECT_EQ(config.development_address.scheme, "http");
  EXPECT_EQ(config.development_address.host, "127.0.0.1");
  // The port is read by GLib from the development address, not filled in from the scheme's
  // default.
  EXPECT_EQ(config.development_address.port, 5173);
  EXPECT_EQ(config.development_address.path, "/");
  EXPECT_FALSE(config.development_content_security_policy.has_value());
}

TEST(GeneratedContext, OneWindow) {
  const auto& windows = context().configuration.windows;
  ASSERT_EQ(windows.size(), 1u);
  const auto& w = windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tessaline Control");
  EXPECT_EQ(w.width, 1440.0);
  EXPECT_EQ(w.height, 900.0);
  EXPECT_EQ(w.min_width, 1120.0);
  EXPECT_EQ(w.min_height, 720.0);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.x.has_value());
  // generated_context sets none of these flags, so these checks pin the defaults of
  // WindowConfiguration.
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible && w.decorations);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.incognito);
}

TEST(GeneratedContext, ContentSecurityPolicy) {
  const std::string& policy = context().configuration.content_security_policy;
  EXPECT_EQ(policy.size(), 179u);
  EXPECT_EQ(
      policy,
      "default-src 'self'; connect-src ipc: http://ipc.localhost; img-src 'self' asset: "
      "http://asset.localhost data:; font-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'");
  EXPECT_TRUE(policy.ends_with("script-src 'self'"));
}

TEST(GeneratedContext, PackageInformation) {
  const auto& info = context().package_information;
  EXPECT_EQ(info.name, "Tessaline Control");
  // The equality comes from the defaulted comparison of Version, which compares major, minor and
  // patch in order.
  EXPECT_EQ(info.version, (tessaline::Version{1, 0, 1}));
  EXPECT_EQ(info.authors, "Marvento");
  EXPECT_EQ(info.description, "Native Tessaline management client");
  EXPECT_EQ(info.package_name, "tessaline-control");
}

TEST(GeneratedContext, DefaultWindowIcon) {
  const tessaline::WindowIcon* icon = context().default_window_icon;
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->width, 512u);
  EXPECT_EQ(icon->height, 512u);
  // At 512 x 512 pixels and four bytes each, the size is 512 * 512 * 4 = 1048576.
  ASSERT_EQ(icon->rgba.size(), 1048576u);
  // Rows run from top to bottom, so pixel (x, y) starts at byte (y * 512 + x) * 4. Within a pixel,
  // index 0 is red, 2 is blue and 3 is alpha.
  auto pixel = [&](std::size_t x, std::size_t y) { return icon->rgba.subspan((y * 512 + x) * 4, 4); };
  // Transparent outside the rounded square (the corners), opaque inside.
  EXPECT_EQ(pixel(0, 0)[3], 0);
  EXPECT_EQ(pixel(511, 511)[3], 0);
  EXPECT_EQ(pixel(256, 20)[3], 255);
  // The background runs from a mid blue at the top left to a very dark blue at the bottom right.
  const auto top_left = pixel(60, 60);
  const auto bottom_right = pixel(450, 450);
  EXPECT_GT(top_left[2], top_left[0]);
  EXPECT_GT(top_left[2], 150);
  EXPECT_LT(bottom_right[2], 90);
  // The middle bar is light and reaches higher than the left one.
  const auto middle_bar = pixel(256, 200);
  EXPECT_GT(middle_bar[0], 140);
  EXPECT_GT(middle_bar[2], 220);
  EXPECT_LT(pixel(164, 200)[0], 100);  // above the left bar: background
}

TEST(GeneratedContext, WindowIconsAtEverySizeAWindowManagerPicks) {
  const auto icons = context().window_icons;
  std::vector<std::uint32_t> sizes;
  for (const tessaline::WindowIcon& icon : icons) {
    sizes.push_back(icon.width);
    EXPECT_EQ(icon.height, icon.width);
    ASSERT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
    // Each drawn at its own size: see-through corners, an opaque middle.
    const std::size_t w = icon.width;
    EXPECT_EQ(icon.rgba[3], 0) << w;
    // The alpha byte of the centre pixel. For width 16 its index is (8 * 16 + 8) * 4 + 3 = 547,
    // while rgba[3] above is the alpha of the top-left pixel.
    EXPECT_EQ(icon.rgba[((w / 2) * w + w / 2) * 4 + 3], 255) << w;
  }
  // The expected sizes are listed smallest first, the order window_icon_sizes states.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256, 512}));
  // The default icon is the very object in the last, largest entry, not a copy of it.
  EXPECT_EQ(&icons.back(), context().default_window_icon);
}

}  // namespace
