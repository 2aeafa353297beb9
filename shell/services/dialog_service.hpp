#pragma once

// The dialog service: `save` asks the user for a file to save to, with a GTK file chooser. The
// chosen path is handed to the page and recorded in SaveGrants for the one write that follows.
// Its page script sends `window.alert` and `window.confirm` to the `message` and `confirm`
// commands; the window's grants admit neither, so both are refused before they reach the service.

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "framework/service.hpp"
#include "services/save_grants.hpp"

namespace tessaline::services {

class DialogService final : public framework::Service {
 public:
  /// `parent` gives the window the dialog belongs to (may answer nullptr, e.g. before the window
  /// exists).
  DialogService(std::shared_ptr<SaveGrants> grants, std::function<GtkWindow*()> parent);
  ~DialogService() override;

  std::string_view name() const override { return "dialog"; }
  void invoke(std::string_view command, const nlohmann::json& args, const framework::InvokeOrigin& origin,
              framework::Reply reply) override;
  std::string page_script() const override;

 private:
  struct OpenDialog;
  void save(const nlohmann::json& args, framework::Reply reply);
  static void on_response(GtkDialog* dialog, gint response, gpointer data);
  static void on_destroyed(GtkWidget* dialog, gpointer data);

  std::shared_ptr<SaveGrants> grants_;
  std::function<GtkWindow*()> parent_;
  /// Dialogs still open; each answers its page call when the user closes it (or, as cancelled, when
  /// its window or the service goes away).
  std::vector<OpenDialog*> open_;
};

}  // namespace tessaline::services
