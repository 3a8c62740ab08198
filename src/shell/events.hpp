#pragma once
// Native -> page events: the subscriptions the page made (plugin:event|listen) and their delivery
// as `window.__vornakIpc.deliver(handlerId, {event, id, payload})`, with the payload's JSON text
// handed over verbatim. The hub is used on the main thread; the toolkit side evaluates the
// delivery scripts in the web view of the subscription.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "shell/plugin.hpp"

namespace vornak::shell {

struct EventTarget {
  enum class Kind { any, any_label, window, webview };
  Kind kind = Kind::any;
  std::string label;

  static EventTarget any() { return {}; }
  static EventTarget webview(std::string label) { return {Kind::webview, std::move(label)}; }
  // {"kind": "Any"} / {"kind": "AnyLabel" | "Window" | "Webview", "label": "..."}, or a bare label text.
  static Result<EventTarget> from_json(const json::Value& value);
};

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

class EventHub {
 public:
  // Evaluates a script in the page of the web view with this label.
  using Deliver = std::function<void(const std::string& webview_label, const std::string& script)>;

  void set_deliver(Deliver deliver);

  // A subscription of the page in `webview_label` to `event` from `target`; gives the event id.
  std::uint64_t listen(std::string event, EventTarget target, std::uint64_t handler, std::string webview_label);
  // Drops the subscription; unknown ids are ignored.
  void unlisten(std::string_view event, std::uint64_t event_id);
  // Drops every subscription of a web view (its page was replaced).
  void forget_webview(std::string_view webview_label);

  // To every listener of the event.
  void emit(std::string_view event, std::string_view payload_json);
  // To the listeners whose subscription admits the target.
  void emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json);

  std::size_t listener_count(std::string_view event) const;

  static std::string delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                                     std::string_view payload_json);

 private:
  struct Subscription {
    std::string event;
    EventTarget target;
    std::uint64_t handler;
    std::uint64_t id;
    std::string webview;
  };
  void deliver(const std::vector<Subscription>& to, std::string_view payload_json);

  mutable std::mutex mutex_;
  Deliver deliver_;
  std::vector<Subscription> subscriptions_;
  std::uint64_t next_id_ = 1;
};

// Progress reports on their way to the page. FFmpeg may report many thousand times a second, and
// every delivery is a script the web view runs on the main thread, so "conversion-progress" is
// thinned out here: a report goes on at once when the last one went on at least `interval` ago,
// else it is held (a newer one replaces it) and goes on when the interval is over. A report whose
// step differs from the one before goes on at once, after the held one, so the page sees the end
// of each pass and the start of the next; flush() hands on the held report at once (before a
// command's result reaches the page). Other events pass through unchanged, after the held report.
// Reports keep their order. Safe on any thread; `forward` and `schedule` are called under the
// coalescer's lock.
class ProgressCoalescer {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Forward = std::function<void(std::string_view event, std::string_view payload_json)>;
  // Asks for one call of flush_due() after `delay` (from any thread).
  using Schedule = std::function<void(std::chrono::steady_clock::duration delay)>;

  // The page's bar moves to each new value in .3 s, so four reports a second keep it moving; each
  // further report only makes the page draw again, on the cores FFmpeg is using.
  static constexpr std::chrono::milliseconds interval{250};
  static constexpr std::string_view progress_event = "conversion-progress";

  ProgressCoalescer(Forward forward, Schedule schedule, Clock clock = &std::chrono::steady_clock::now);

  void emit(std::string_view event, std::string_view payload_json);
  // The scheduled call: hands on the held report once its interval is over (or asks again).
  void flush_due();
  // Hands on the held report now.
  void flush();

 private:
  void forward_held(std::chrono::steady_clock::time_point now);

  Forward forward_;
  Schedule schedule_;
  Clock clock_;
  std::mutex mutex_;
  std::optional<std::string> held_;
  std::optional<std::string> last_step_;  // of the last report seen
  std::chrono::steady_clock::time_point last_forward_{};
  bool forwarded_any_ = false;
  bool scheduled_ = false;
};

// The `event` plugin: listen, unlisten, emit, emit_to.
PluginPtr make_event_plugin(EventHub& hub);

// The window's drag-and-drop events, as the toolkit's drop and the test hook emit them to the
// listeners of the web view: "vornak://drag-enter" {paths, position}, "vornak://drag-over"
// {position}, "vornak://drag-drop" {paths, position}, "vornak://drag-leave" null.
struct DropPosition {
  double x = 0;
  double y = 0;
};
void emit_drag_enter(EventHub& hub, const std::string& webview, const std::vector<std::string>& paths, DropPosition at);
void emit_drag_over(EventHub& hub, const std::string& webview, DropPosition at);
void emit_drag_drop(EventHub& hub, const std::string& webview, const std::vector<std::string>& paths, DropPosition at);
void emit_drag_leave(EventHub& hub, const std::string& webview);

}  // namespace vornak::shell
