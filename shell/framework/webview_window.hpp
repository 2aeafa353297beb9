#pragma once

// The application window: a GtkWindow holding one WebKitWebView on the application's origin, with
// the bridge's start-up script and message handler, the navigation rule and automation hooks.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/application.hpp"
#include "framework/bridge.hpp"
#include "framework/core_commands.hpp"

namespace tessaline::framework {

class WebViewWindow final : public WindowQueries {
 public:
  /// Creates the window (not yet shown). `bridge` must outlive the window.
  WebViewWindow(WebKitWebContext* context, const WindowSettings& settings,
                const std::vector<WindowIcon>& icons, const std::string& startup_script, const Bridge& bridge,
                bool automation);
  ~WebViewWindow() override;
  WebViewWindow(const WebViewWindow&) = delete;
  WebViewWindow& operator=(const WebViewWindow&) = delete;

  /// Loads the start page and shows the window.
  void show();
  /// Takes the window down at once (which ends the event loop), also while a modal dialog holds
  /// its grab, which would swallow the close button's delete event: the dialogs that belong to
  /// the window go with it. Nothing when it is gone already. However the window goes, its page's
  /// web process is ended with it.
  void destroy();
  /// Called on the main thread each time the view has committed a new document (the first page
  /// included): the previous page, if any, has gone.
  void on_page_replaced(std::function<void()> handler) { page_replaced_ = std::move(handler); }
  /// Replaces the start-up script for the pages loaded from now on.
  void set_startup_script(const std::string& startup_script);

  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  WindowState window_state() const override;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_close(WebKitWebView* view, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  /// Who sends the view's messages, as the view itself tells (never as the page claims).
  InvokeOrigin origin() const;

  WindowSettings settings_;
  const Bridge& bridge_;
  GtkWindow* window_ = nullptr;  ///< owned by GTK's toplevel list until destroyed
  WebKitWebView* view_ = nullptr;
  std::function<void()> page_replaced_;
};

}  // namespace tessaline::framework
