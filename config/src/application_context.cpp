/*
 * Builds the application's compiled-in context: generated_context fills the configuration with
 * fixed identity values, one window, the content security policy and a development address, then
 * derives package information from it and attaches the asset table, resolved grants and icons. The
 * development address goes through parse_url, which uses GLib's URI parser and keeps GLib's own
 * rewritten form of the address. The version text goes through parse_version. If either fails, the
 * result carries an error and no context. On success the error is empty.
 */
#include "tessaline/application_context.hpp"

#include <glib.h>

#include <utility>

namespace tessaline {

// Copies the view because GLib needs a NUL-terminated string. An address GLib refuses gives no
// value. An address without a host gets an empty host. The port is GLib's, which is -1 when the
// address names none.
std::optional<ParsedUrl> parse_url(std::string_view text) {
  const std::string copy(text);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(copy.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) return std::nullopt;
  g_autofree gchar* written = g_uri_to_string(uri);
  ParsedUrl url;
  url.text = written;
  url.scheme = g_uri_get_scheme(uri);
  url.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  url.port = g_uri_get_port(uri);
  url.path = g_uri_get_path(uri);
  return url;
}

ContextResult generated_context(const AssetTable& assets) {
  ApplicationContext context;
  ApplicationConfiguration& config = context.configuration;
  config.product_name = "Tessaline Control";
  config.version = "1.0.1";
  config.identifier = "de.marvento.tessaline.control";

  WindowConfiguration window;
  window.label = "main";
  window.url = "index.html";
  window.title = "Tessaline Control";
  window.width = 1440;
  window.height = 900;
  window.min_width = 1120;
  window.min_height = 720;
  window.center = true;
  config.windows.push_back(std::move(window));

  config.content_security_policy = std::string(kContentSecurityPolicy);
  config.development_content_security_policy = std::nullopt;

  auto development_address = parse_url("http://127.0.0.1:5173/");
  if (!development_address) {
    return {std::nullopt, ContextError{"the development address does not parse as a URL"}};
  }
  config.development_address = std::move(*development_address);
  config.front_end_folder = "../dist";

  // The table is referenced, not copied, so it must outlive the context.
  context.assets = &assets;

  context.package_information.name = config.product_name;
  // Parsed from the configuration text set above, so the two always agree: "1.0.1" gives 1, 0, 1.
  // A text that does not parse ends the build with an error.
  const auto version = parse_version(config.version);
  if (!version) return {std::nullopt, ContextError{"the version does not parse: " + config.version}};
  context.package_information.version = *version;

  context.capability = resolve_grants(application_capability(), permission_manifests());

  context.package_information.authors = "Marvento";
  context.package_information.description = "Native Tessaline management client";
  context.package_information.package_name = "tessaline-control";
  context.default_window_icon = &default_window_icon();
  context.window_icons = window_icon_sizes();
  return {std::move(context), std::nullopt};
}

}  // namespace tessaline
