#include "services/dialog_service.hpp"

#include <algorithm>
#include <string>

namespace tessaline::services {

using framework::CommandResult;
using framework::Reply;

struct DialogService::OpenDialog {
  DialogService* service;
  GtkWidget* dialog;
  Reply reply;
};

namespace {

/// "*.pdf" matches "a.pdf" but not "a.PDF"; GTK 3 filters have no case-blind suffix, so the
/// pattern spells every letter both ways: "*.[pP][dD][fF]".
std::string case_blind_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '\\';
      pattern += static_cast<char>(c);
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  if (!filters.is_array()) return;
  for (const auto& entry : filters) {
    if (!entry.is_object() || !entry.contains("extensions") || !entry["extensions"].is_array()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser takes it
    std::string name =
        entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>() : "";
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& extension : entry["extensions"]) {
      if (!extension.is_string()) continue;
      const std::string& text = extension.get_ref<const std::string&>();
      gtk_file_filter_add_pattern(filter, text == "*" ? "*" : case_blind_pattern(text).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& default_path) {
  if (default_path.empty()) return;
  if (g_path_is_absolute(default_path.c_str())) {
    g_autofree gchar* folder = g_path_get_dirname(default_path.c_str());
    g_autofree gchar* base = g_path_get_basename(default_path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    gtk_file_chooser_set_current_name(chooser, base);
  } else {
    // A bare name: the dialog opens in its usual folder with the name filled in.
    gtk_file_chooser_set_current_name(chooser, default_path.c_str());
  }
}

}  // namespace

DialogService::DialogService(std::shared_ptr<SaveGrants> grants, std::function<GtkWindow*()> parent)
    : grants_(std::move(grants)), parent_(std::move(parent)) {}

DialogService::~DialogService() {
  for (OpenDialog* open : open_) {
    g_signal_handlers_disconnect_by_data(open->dialog, open);
    gtk_widget_destroy(open->dialog);
    open->reply(CommandResult::success(nullptr));
    delete open;
  }
}

void DialogService::invoke(std::string_view command, const nlohmann::json& args,
                           const framework::InvokeOrigin& /*origin*/, Reply reply) {
  if (command == "save") return save(args, std::move(reply));
  reply(framework::unknown_command(name(), command));
}

void DialogService::save(const nlohmann::json& args, Reply reply) {
  if (!args.is_object()) return reply(CommandResult::failure("save expects an options object"));
  std::string default_path;
  if (args.contains("defaultPath") && !args["defaultPath"].is_null()) {
    if (!args["defaultPath"].is_string())
      return reply(CommandResult::failure("save: defaultPath must be a text"));
    default_path = args["defaultPath"].get<std::string>();
  }
  std::string title = "Speichern unter";
  if (args.contains("title") && args["title"].is_string()) title = args["title"].get<std::string>();

  GtkWindow* parent = parent_ ? parent_() : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.empty() ? nullptr : title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Abbrechen",
      GTK_RESPONSE_CANCEL, "_Speichern", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // The dialog belongs to the window: when the window goes (the program is told to end), the dialog
  // goes with it and the page's call answers as cancelled.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  add_filters(chooser, args.contains("filters") ? args["filters"] : nlohmann::json());
  apply_default_path(chooser, default_path);

  auto* open = new OpenDialog{this, dialog, std::move(reply)};
  open_.push_back(open);
  g_signal_connect(dialog, "response", G_CALLBACK(&DialogService::on_response), open);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&DialogService::on_destroyed), open);
  gtk_widget_show(dialog);
}

void DialogService::on_destroyed(GtkWidget* dialog, gpointer data) {
  // Destroyed without an answer (with its window): as cancelled, and no path is granted.
  auto* open = static_cast<OpenDialog*>(data);
  std::erase(open->service->open_, open);
  g_signal_handlers_disconnect_by_data(dialog, open);
  Reply reply = std::move(open->reply);
  delete open;
  reply(CommandResult::success(nullptr));
}

void DialogService::on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  DialogService* self = open->service;
  std::erase(self->open_, open);

  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path != nullptr) answer = self->grants_->grant(path);
  }
  // The dialog goes first, so that the page hears the answer with no chooser left on screen.
  g_signal_handlers_disconnect_by_data(dialog, open);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  Reply reply = std::move(open->reply);
  delete open;
  reply(CommandResult::success(std::move(answer)));
}

std::string DialogService::page_script() const {
  // window.alert answers nothing and window.confirm a promise of the answer; both go to commands
  // that the window may not call, so they fail and no dialog appears.
  return R"JS((() => {
  const bridge = window.__TESSALINE_BRIDGE__;
  if (!bridge) return;
  const ask = (command, message) => bridge.invoke(command, { message: String(message ?? '') });
  window.alert = (message) => {
    ask('plugin:dialog|message', message).catch((error) => console.error(error));
  };
  window.confirm = (message) => ask('plugin:dialog|confirm', message);
})();
)JS";
}

}  // namespace tessaline::services
