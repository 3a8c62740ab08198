#pragma once
// What plugins may reach of the program's window, without knowing the toolkit. The GTK side
// (gtk/app.cpp) implements it; its native handles are GtkWindow* and WebKitWebView* for code
// under src/shell/gtk that casts them back. Every member is called on the main thread.

#include <functional>
#include <string>

namespace vornak::shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual const std::string& label() const = 0;
  // GtkWindow* of the window, or null while it does not exist (before the loop starts).
  virtual void* native_window() const = 0;
  // WebKitWebView* of its web view, or null.
  virtual void* native_web_view() const = 0;
  // Runs `work` on the main thread soon (from any thread).
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace vornak::shell
