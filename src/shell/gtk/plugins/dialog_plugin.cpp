// "dialog": the page's file choosers (GtkFileChooserNative) and message boxes (GtkMessageDialog).
// A scripted answer queued by the automation build (PluginContext::dialog_answers) is taken first,
// so tests never see a real dialog. Dialogs are shown without blocking the main loop; the reply
// comes from their "response" signal.

#include <gtk/gtk.h>

#include <cctype>

#include "shell/dialog_answers.hpp"
#include "shell/plugins/path_ops.hpp"
#include "shell/plugins/plugin_support.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/window_host.hpp"

namespace vornak::shell {

namespace {

// A missing options object, missing key or non-string value all give an empty string, which
// callers take to mean "use the default".
std::string text_option(const json::Value* options, std::string_view key) {
  if (!options) return {};
  const json::Value* v = options->find(key);
  return (v && v->kind() == json::Value::Kind::string) ? v->as_string() : std::string();
}

bool bool_option(const json::Value* options, std::string_view key) {
  if (!options) return false;
  const json::Value* v = options->find(key);
  return v && v->kind() == json::Value::Kind::boolean && v->as_bool();
}

// "*.[mM][pP]4": an extension pattern that matches in any letter case (CLIP.MP4 is a video too).
std::string any_case_pattern(std::string_view extension) {
  // Letters are checked as unsigned char, so bytes above 127 are valid input to isalpha. Glob
  // characters are put in brackets so they match literally. For example, "tar.gz" becomes
  // "*.[tT][aA][rR].[gG][zZ]" and "a?" becomes "*.[aA][?]".
  std::string out = "*.";
  for (char c : extension) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// Each entry of "filters" becomes one GtkFileFilter named by its "name" (empty if absent).
// Non-string extensions are skipped, and "*" stays a bare "*" that matches every file rather than
// "*.*".
void add_filters(GtkFileChooser* chooser, const json::Value* options) {
  if (!options) return;
  const json::Value* filters = options->find("filters");
  if (!filters || filters->kind() != json::Value::Kind::array) return;
  for (const json::Value& f : filters->as_array()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = text_option(&f, "name");
    gtk_file_filter_set_name(filter, name.c_str());
    if (const json::Value* exts = f.find("extensions"); exts && exts->kind() == json::Value::Kind::array) {
      for (const json::Value& e : exts->as_array()) {
        if (e.kind() != json::Value::Kind::string) continue;
        if (e.as_string() == "*")
          gtk_file_filter_add_pattern(filter, "*");
        else
          gtk_file_filter_add_pattern(filter, any_case_pattern(e.as_string()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Null when there is no context or window; the dialogs then open without a parent.
GtkWindow* parent_of(const PluginContext* context) {
  if (!context || !context->window) return nullptr;
  return static_cast<GtkWindow*>(context->window->native_window());
}

// Lives on the heap from the dialog's creation until on_chooser_response deletes it.
struct ChooserCall {
  PluginReply reply;
  bool multiple = false;
  bool save = false;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  json::Value answer = json::Value::null();
  // Accept gives the chosen paths: an array when several may be chosen, otherwise the first path.
  // Cancel, closing the dialog, or an accept with no paths all reply null.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    json::Value::Array paths;
    for (GSList* n = names; n; n = n->next) {
      paths.push_back(json::Value::string(static_cast<char*>(n->data)));
      g_free(n->data);
    }
    g_slist_free(names);
    if (call->multiple)
      answer = json::Value::array(std::move(paths));
    else if (!paths.empty())
      answer = std::move(paths.front());
  }
  reply_value(call->reply, answer);
  delete call;
  // Releases the reference from gtk_file_chooser_native_new, which kept the dialog alive while it
  // was shown.
  g_object_unref(dialog);
}

struct MessageCall {
  PluginReply reply;
  bool boolean = false;  // ask/confirm answer a boolean, message answers null
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<MessageCall*>(data);
  // Only OK and Yes count as true; No, Cancel and closing the window all answer false.
  if (call->boolean)
    reply_value(call->reply, json::Value::boolean(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
  else
    reply_null(call->reply);
  delete call;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Any other kind, including a missing one, gives an information box.
GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

class DialogPlugin : public TablePlugin {
 public:
  DialogPlugin() : TablePlugin("dialog") {
    on("open", [this](const PluginRequest& request, const PluginReply& reply) { choose(request, reply, false); });
    on("save", [this](const PluginRequest& request, const PluginReply& reply) { choose(request, reply, true); });
    on("message",
       [this](const PluginRequest& request, const PluginReply& reply) { ask(request, reply, Kind::message); });
    on("ask", [this](const PluginRequest& request, const PluginReply& reply) { ask(request, reply, Kind::ask); });
    on("confirm",
       [this](const PluginRequest& request, const PluginReply& reply) { ask(request, reply, Kind::confirm); });
  }

 private:
  enum class Kind { message, ask, confirm };

  // Each dialog request takes one queued answer, so queued answers are used in order; with no
  // context or queue there is none.
  std::optional<json::Value> scripted() const {
    if (!context() || !context()->dialog_answers) return std::nullopt;
    return context()->dialog_answers->pop();
  }

  void choose(const PluginRequest& request, const PluginReply& reply, bool save) {
    const json::Value* options = request.args.find("options");
    // Saving ignores both "multiple" and "directory".
    const bool multiple = !save && bool_option(options, "multiple");
    const bool directory = !save && bool_option(options, "directory");
    if (auto answer = scripted()) {
      // A single scripted path for a multiple-choice open is wrapped in a one-element array,
      // giving the page the same shape as a real choice; any other scripted answer is sent back
      // unchanged.
      if (multiple && answer->kind() == json::Value::Kind::string) answer = json::Value::array({std::move(*answer)});
      return reply_value(reply, *answer);
    }
    std::string title = text_option(options, "title");
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    if (title.empty()) title = save ? "Save File" : directory ? "Select Folder" : "Open File";
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), parent_of(context()), action, save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // Local only, so gtk_file_chooser_get_filenames gives file paths for the reply.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Folder choosers get no filters.
    if (!directory) add_filters(chooser, options);
    // A default path that is a folder becomes the start folder. For saving, "/tmp/out/report.txt"
    // opens in "/tmp/out" (if that folder exists) with the name "report.txt". For opening, an
    // existing file is preselected; any other path is ignored.
    if (std::string start = text_option(options, "defaultPath"); !start.empty()) {
      if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, start.c_str());
      } else if (save) {
        std::string folder = path_ops::dirname(start);
        if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
          gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        gtk_file_chooser_set_current_name(chooser, path_ops::basename(start).c_str());
      } else if (g_file_test(start.c_str(), G_FILE_TEST_EXISTS)) {
        gtk_file_chooser_set_filename(chooser, start.c_str());
      }
    }
    // The call is deleted in on_chooser_response. The dialog is shown without blocking the main
    // loop, so this returns before the reply.
    auto* call = new ChooserCall{reply, multiple, save};
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void ask(const PluginRequest& request, const PluginReply& reply, Kind kind) {
    if (auto answer = scripted()) {
      // A message box replies null whatever the scripted answer is; ask and confirm answer true
      // only for a boolean true.
      if (kind == Kind::message) return reply_null(reply);
      return reply_value(reply,
                         json::Value::boolean(answer->kind() == json::Value::Kind::boolean && answer->as_bool()));
    }
    const std::string message = text_option(&request.args, "message");
    const std::string title = text_option(&request.args, "title");
    std::string ok_label = text_option(&request.args, "okLabel");
    std::string cancel_label = text_option(&request.args, "cancelLabel");
    // The message is passed through "%s", so its text is never read as a format string. No stock
    // buttons are added, because the buttons below carry the caller's labels.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent_of(context()), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(text_option(&request.args, "kind")), GTK_BUTTONS_NONE, "%s", message.c_str());
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    switch (kind) {
      case Kind::message:
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.empty() ? "_OK" : ok_label.c_str(), GTK_RESPONSE_OK);
        break;
      case Kind::ask:
        // Ask offers No and Yes with Yes as the default; confirm offers Cancel and OK with OK as
        // the default. A given okLabel or cancelLabel replaces the default wording.
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.empty() ? "_No" : cancel_label.c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.empty() ? "_Yes" : ok_label.c_str(), GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
        break;
      case Kind::confirm:
        gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.empty() ? "_Cancel" : cancel_label.c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.empty() ? "_OK" : ok_label.c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        break;
    }
    // Only ask and confirm answer a boolean; a message answers null. The call is freed in
    // on_message_response.
    auto* call = new MessageCall{reply, kind != Kind::message};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
    gtk_widget_show_all(dialog);
  }
};

}  // namespace

PluginPtr make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace vornak::shell
