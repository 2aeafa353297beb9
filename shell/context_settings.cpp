/*
 * Turns the compiled-in application context into the framework's settings. Plain values (identity,
 * version, the first configured window, the content security policy, dark theme) are copied. The
 * icons, the assets and the grants are not copied: the icon pixels are handed over by pointer, and
 * the asset and grant checks are lambdas that hold a pointer into `context`. The context must
 * therefore stay alive as long as the settings do.
 */
#include "context_settings.hpp"

#include <string>

namespace tessaline {

framework::Result<framework::AppSettings> app_settings(const ApplicationContext& context) {
  const ApplicationConfiguration& config = context.configuration;
  // Both checks run before anything is filled in, so a failure returns no partial settings. Only
  // the first window of the configuration is used; any further ones are ignored.
  if (config.windows.empty()) return framework::Error{"the configuration names no window"};
  if (context.assets == nullptr) return framework::Error{"the context carries no assets"};
  const WindowConfiguration& window = config.windows.front();

  framework::AppSettings settings;
  settings.identity = {config.product_name, config.version, config.identifier};
  settings.version = context.package_information.version;
  settings.window.label = window.label;
  settings.window.url = window.url;
  settings.window.title = window.title;
  settings.window.width = window.width;
  settings.window.height = window.height;
  settings.window.min_width = window.min_width;
  settings.window.min_height = window.min_height;
  settings.window.center = window.center;
  settings.content_security_policy = config.content_security_policy;
  // The client is dark only, and WebKitGTK leaves what GTK draws for the page (the save dialog, the
  // open list of a select, scrollbars) in the desktop's theme: GTK is asked for the dark variant.
  settings.dark_theme = true;
  for (const WindowIcon& icon : context.window_icons) {
    // Only a pointer to the pixels is stored. The icon's buffer must stay alive and unchanged
    // while the settings are in use.
    settings.icons.push_back({icon.rgba.data(), static_cast<int>(icon.width), static_cast<int>(icon.height)});
  }

  const AssetTable* assets = context.assets;
  settings.assets.find = [assets](std::string_view key) { return assets->find(key); };
  settings.assets.page_hashes = [assets](std::string_view key) {
    std::vector<std::string> sources;
    for (const CspHash& hash : assets->page_hashes(key)) {
      // Only script hashes are passed on. Hashes of any other kind are dropped for this key.
      if (hash.kind == CspSourceKind::script) sources.emplace_back(hash.source);
    }
    return sources;
  };

  const ResolvedGrants* grants = &context.capability;
  settings.grants = [grants](std::string_view key,
                             const framework::InvokeOrigin& origin) -> std::optional<std::string> {
    const CallDecision decision =
        decide_call(*grants, key, CallOrigin{origin.window_label, origin.local_page, origin.page_url});
    // Only a refused verdict produces the refusal text. Any other verdict returns no value, which
    // lets the call go on.
    if (decision.verdict == CallVerdict::refused) return refused_command_message(key);
    return std::nullopt;
  };
  return settings;
}

}  // namespace tessaline
