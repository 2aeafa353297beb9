/*
 * Drives DialogService's save command against a real GTK file chooser. Each test starts a call,
 * spins the main loop until a mapped chooser appears, and works the chooser as a user would. It
 * then checks the answer and the SaveGrants the service shares with file writing. Pending
 * main-loop events are drained before accepting, because the chooser answers only once its folder
 * is loaded. Cancelling, closing or destroying the parent window answers null, and the other
 * dialog commands are refused.
 */
#include "services/dialog_service.hpp"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include "services/service_call.hpp"

namespace {

using nlohmann::json;
using tessaline::services::DialogService;
using tessaline::services::SaveGrants;
using tessaline::testing::PendingCall;
using tessaline::testing::run_until;
using tessaline::testing::start_call;

/// The file chooser the service has opened, once it is on screen (mapped: before that it does not
/// take a response yet).
GtkFileChooser* open_chooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  // Keeps the last mapped chooser among the toplevels, so nullptr means none is on screen, which
  // the tests also use to see that the dialog has closed.
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      found = GTK_FILE_CHOOSER(item->data);
  }
  // gtk_window_list_toplevels hands out a new list without referencing its windows, so only the
  // list itself is freed.
  g_list_free(windows);
  return found;
}

class DialogServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check fails when there is no display, and the test is skipped rather than failed.
    if (!gtk_init_check(nullptr, nullptr))
      GTEST_SKIP() << "no display (the suite runs under Xvfb in session.sh)";
  }
  std::shared_ptr<SaveGrants> grants_ = std::make_shared<SaveGrants>();
  // The parent getter returns nullptr, so this chooser has no parent window; the destroy test
  // builds its own service with a real window.
  DialogService dialog_{grants_, [] { return static_cast<GtkWindow*>(nullptr); }};
  const json options_ = {{"defaultPath", "Systembericht-2026-12.pdf"},
                         {"filters", {{{"name", "PDF-Dokument"}, {"extensions", {"pdf"}}}}}};
};

TEST_F(DialogServiceTest, SaveOffersTheDefaultNameAndThePdfFilterAndAnswersTheChosenPath) {
  PendingCall save;
  start_call(dialog_, "save", options_, save);
  GtkFileChooser* chooser = nullptr;
  // The assignment inside the predicate keeps the chooser found on the iteration that ends the
  // wait.
  ASSERT_TRUE(run_until([&] { return (chooser = open_chooser()) != nullptr; }));
  EXPECT_FALSE(save.answered);

  g_autofree gchar* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Systembericht-2026-12.pdf");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 1u);
  GtkFileFilter* filter = GTK_FILE_FILTER(filters->data);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "PDF-Dokument");
  // Only the display name is filled in, the other fields stay null; the upper-case name shows that
  // the pdf extension matches regardless of case.
  GtkFileFilterInfo upper{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "ALT.PDF", nullptr};
  GtkFileFilterInfo other{GTK_FILE_FILTER_DISPLAY_NAME, nullptr, nullptr, "notes.txt", nullptr};
  EXPECT_TRUE(gtk_file_filter_filter(filter, &upper));
  EXPECT_FALSE(gtk_file_filter_filter(filter, &other));
  g_slist_free(filters);

  // A folder of its own: files that other tests write beside it would keep the chooser's list
  // changing (and GTK's file chooser loses memory on files that change while it lists them).
  g_autofree gchar* folder = g_dir_make_tmp("tessaline-dialog-XXXXXX", nullptr);
  ASSERT_NE(folder, nullptr);
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, "tessaline-dialog-choice.pdf");
  // The chooser loads the new folder in the background and answers only once it is settled.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  gtk_button_clicked(
      GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
  ASSERT_TRUE(run_until([&] { return save.answered; }));
  ASSERT_TRUE(save.result.ok()) << save.result.error();
  ASSERT_TRUE(save.result.value().is_string());
  std::string answered = save.result.value().get<std::string>();
  EXPECT_EQ(answered, std::string(folder) + "/tessaline-dialog-choice.pdf");
  // take maps the answered text back to the path to write and spends the grant.
  EXPECT_EQ(grants_->take(answered), answered) << "the chosen path may be written once";
  // Once the answer is in, no mapped chooser is left.
  EXPECT_EQ(open_chooser(), nullptr);
  g_rmdir(folder);
}

TEST_F(DialogServiceTest, AFolderWhoseNameIsNoUtf8ReachesThePageAsTextThatStandsForIt) {
  g_autofree gchar* base = g_dir_make_tmp("tessaline-dialog-XXXXXX", nullptr);
  ASSERT_NE(base, nullptr);
  const std::string folder = std::string(base) + "/Berichte M\xFCller";  // Latin-1, no UTF-8
  ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);

  PendingCall save;
  start_call(dialog_, "save", options_, save);
  GtkFileChooser* chooser = nullptr;
  ASSERT_TRUE(run_until([&] { return (chooser = open_chooser()) != nullptr; }));
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, "Systembericht.pdf");
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  gtk_button_clicked(
      GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT)));
  ASSERT_TRUE(run_until([&] { return save.answered; }));
  ASSERT_TRUE(save.result.ok()) << save.result.error();
  const std::string text = save.result.value().get<std::string>();
  EXPECT_EQ(text, std::string(base) + "/Berichte M\uFFFDller/Systembericht.pdf");
  // The grant is looked up by the replacement text but yields the raw Latin-1 path that was
  // actually chosen.
  EXPECT_EQ(grants_->take(text), folder + "/Systembericht.pdf") << "the text stands for the bytes chosen";
  g_rmdir(folder.c_str());
  g_rmdir(base);
}

TEST_F(DialogServiceTest, AnOpenDialogGoesWithItsWindowAndAnswersAsCancelled) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  // A service of its own whose parent getter returns this window, so the chooser belongs to it.
  DialogService dialog(grants_, [window] { return GTK_WINDOW(window); });
  PendingCall save;
  start_call(dialog, "save", options_, save);
  ASSERT_TRUE(run_until([&] { return open_chooser() != nullptr; }));
  EXPECT_FALSE(save.answered);

  gtk_widget_destroy(window);  // as the program does when it is told to end
  // No run_until here: the answer must arrive synchronously during the destroy, and the chooser
  // must be gone with it.
  ASSERT_TRUE(save.answered);
  ASSERT_TRUE(save.result.ok()) << save.result.error();
  EXPECT_TRUE(save.result.value().is_null());
  EXPECT_EQ(open_chooser(), nullptr);
}

TEST_F(DialogServiceTest, CancellingAnswersNullAndAdmitsNoWrite) {
  // A Cancel button and closing the dialog's frame (a delete event) must both answer null.
  for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    PendingCall save;
    start_call(dialog_, "save", options_, save);
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(run_until([&] { return (chooser = open_chooser()) != nullptr; }));
    gtk_dialog_response(GTK_DIALOG(chooser), response);
    ASSERT_TRUE(run_until([&] { return save.answered; }));
    ASSERT_TRUE(save.result.ok());
    EXPECT_TRUE(save.result.value().is_null());
  }
  // After both cancellations, no grant exists for the default name in the home folder.
  EXPECT_FALSE(grants_->take(std::string(g_get_home_dir()) + "/Systembericht-2026-12.pdf"));
}

TEST_F(DialogServiceTest, MessageAndConfirmAreNotOffered) {
  // open is refused as well; call runs each command synchronously, and each must fail.
  for (const char* command : {"message", "confirm", "open"}) {
    auto result = tessaline::testing::call(dialog_, command, {{"message", "Hallo"}});
    EXPECT_FALSE(result.ok()) << command;
  }
}

}  // namespace
