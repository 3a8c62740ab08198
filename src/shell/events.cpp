/*
 * Holds the page's event subscriptions and delivers events to them, thins out progress reports and
 * serves the page-facing `event` plugin. EventHub keeps its subscriptions in a vector under its
 * mutex; emit_to copies the matching ones under the lock, and deliver copies the callback and
 * builds one script per subscription after releasing the lock, so a callback that calls back into
 * the hub does not block on the mutex. ProgressCoalescer tracks the last step, the time of the
 * last forward and at most one held payload, and relies on the schedule callback to call flush_due
 * later. The plugin checks each request's arguments and settles it before returning.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace vornak::shell {

Result<EventTarget> EventTarget::from_json(const json::Value& value) {
  using K = json::Value::Kind;
  // A bare string becomes an AnyLabel target with that label: "main" gives {any_label, "main"}.
  if (value.kind() == K::string) return EventTarget{Kind::any_label, value.as_string()};
  if (value.kind() != K::object) return fail("invalid event target: expected an object");
  const json::Value* kind = value.find("kind");
  if (!kind || kind->kind() != K::string) return fail("invalid event target: missing `kind`");
  const std::string& k = kind->as_string();
  // "Any" ignores any label field.
  if (k == "Any") return EventTarget{};
  Kind parsed;
  if (k == "AnyLabel")
    parsed = Kind::any_label;
  else if (k == "Window")
    parsed = Kind::window;
  else if (k == "Webview" || k == "WebviewWindow")
    parsed = Kind::webview;
  else
    return fail("invalid event target kind `" + k + "`");
  const json::Value* label = value.find("label");
  if (!label || label->kind() != K::string) return fail("invalid event target: missing `label`");
  return EventTarget{parsed, label->as_string()};
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

namespace {

// Whether a subscription made with `listening` receives an event sent to `sent`. The program's
// one window and its web view share the label, so a label admits both kinds.
bool admits(const EventTarget& listening, const EventTarget& sent) {
  using K = EventTarget::Kind;
  // Beyond "any", only the label decides: a listener on {window,"main"} receives an event sent to
  // {webview,"main"}.
  if (listening.kind == K::any || sent.kind == K::any) return true;
  return listening.label == sent.label;
}

}  // namespace

void EventHub::set_deliver(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

std::uint64_t EventHub::listen(std::string event, EventTarget target, std::uint64_t handler,
                               std::string webview_label) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and grow with each listen across all events; they are not reused after
  // unlisten.
  std::uint64_t id = next_id_++;
  subscriptions_.push_back({std::move(event), std::move(target), handler, id, std::move(webview_label)});
  return id;
}

void EventHub::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  // Both the id and the event name must match; a mismatch leaves the subscription in place without
  // an error.
  std::erase_if(subscriptions_, [&](const Subscription& s) { return s.id == event_id && s.event == event; });
}

void EventHub::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscriptions_, [&](const Subscription& s) { return s.webview == webview_label; });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
  emit_to(EventTarget::any(), event, payload_json);
}

void EventHub::emit_to(const EventTarget& target, std::string_view event, std::string_view payload_json) {
  std::vector<Subscription> to;
  {
    std::lock_guard lock(mutex_);
    // The event name must match exactly; there is no wildcard.
    for (const auto& s : subscriptions_)
      if (s.event == event && admits(s.target, target)) to.push_back(s);
  }
  deliver(to, payload_json);
}

void EventHub::deliver(const std::vector<Subscription>& to, std::string_view payload_json) {
  Deliver deliver;
  {
    std::lock_guard lock(mutex_);
    deliver = deliver_;
  }
  // With no deliver callback set, events are dropped, not queued.
  if (!deliver) return;
  // Each matching subscription gets its own script, in subscription order, sent to the web view
  // that made it.
  for (const auto& s : to) deliver(s.webview, delivery_script(s.handler, s.event, s.id, payload_json));
}

std::size_t EventHub::listener_count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                                [&](const Subscription& s) { return s.event == event; }));
}

// Handler 7, event "x", id 3 and payload {"a":1} give
// window.__vornakIpc&&window.__vornakIpc.deliver(7,{event:"x",id:3,payload:{"a":1}}). The payload
// goes in unquoted, so it must already be JSON text; the guard makes the script do nothing on a
// page without __vornakIpc.
std::string EventHub::delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t event_id,
                                      std::string_view payload_json) {
  std::string script = "window.__vornakIpc&&window.__vornakIpc.deliver(";
  script += std::to_string(handler);
  script += ",{event:";
  script += json::quote(event);
  script += ",id:";
  script += std::to_string(event_id);
  script += ",payload:";
  script += payload_json.empty() ? std::string_view("null") : payload_json;
  script += "})";
  return script;
}

ProgressCoalescer::ProgressCoalescer(Forward forward, Schedule schedule, Clock clock)
    : forward_(std::move(forward)), schedule_(std::move(schedule)), clock_(std::move(clock)) {}

namespace {

// The `step` of a progress payload; a payload without one counts as a step of its own kind.
std::string step_of(std::string_view payload_json) {
  auto payload = json::parse_argument(payload_json);
  // The sentinel values begin with a control character, so they differ from ordinary step names.
  if (!payload) return "\x01unreadable";
  const json::Value* step = payload->find("step");
  if (!step || step->kind() != json::Value::Kind::string) return "\x01no step";
  return step->as_string();
}

}  // namespace

void ProgressCoalescer::emit(std::string_view event, std::string_view payload_json) {
  // A held progress report goes on first so order is kept; the event then passes through without
  // changing last_step_.
  if (event != progress_event) {
    std::lock_guard lock(mutex_);
    forward_held(clock_());
    forward_(event, payload_json);
    return;
  }
  std::string step = step_of(payload_json);
  std::lock_guard lock(mutex_);
  auto now = clock_();
  // last_step_ starts empty, so the first progress report is always a new step and goes on at
  // once.
  bool new_step = last_step_ != step;
  last_step_ = std::move(step);
  if (new_step) {
    forward_held(now);
  } else if (forwarded_any_ && now - last_forward_ < interval) {
    held_ = std::string(payload_json);
    if (!scheduled_) {
      scheduled_ = true;
      schedule_(last_forward_ + interval - now);
    }
    return;
  } else {
    // A report that arrives after the interval, before flush_due has run, drops the held one and
    // goes on itself; the pending flush_due then finds nothing held.
    held_.reset();  // this newer report replaces it
  }
  forward_(event, payload_json);
  last_forward_ = now;
  forwarded_any_ = true;
}

// scheduled_ is cleared first so the call can ask again: with the last forward at 0 and the call
// at 240 ms, it asks for another 10 ms.
void ProgressCoalescer::flush_due() {
  std::lock_guard lock(mutex_);
  scheduled_ = false;
  if (!held_) return;
  auto now = clock_();
  if (now - last_forward_ >= interval) {
    forward_held(now);
    return;
  }
  scheduled_ = true;
  schedule_(last_forward_ + interval - now);
}

// Forwards regardless of the interval; a pending flush_due still runs later and finds nothing
// held.
void ProgressCoalescer::flush() {
  std::lock_guard lock(mutex_);
  forward_held(clock_());
}

// The caller holds mutex_; the timing is updated so the next report is measured from this forward.
void ProgressCoalescer::forward_held(std::chrono::steady_clock::time_point now) {
  if (!held_) return;
  std::string payload = std::move(*held_);
  held_.reset();
  forward_(progress_event, payload);
  last_forward_ = now;
  forwarded_any_ = true;
}

namespace {

Result<std::string> string_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  if (!v) return fail("missing `" + std::string(key) + "`");
  if (v->kind() != json::Value::Kind::string) return fail("`" + std::string(key) + "` must be a string");
  return v->as_string();
}

// Only the JSON kind unsigned_integer counts as an id.
Result<std::uint64_t> id_arg(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  if (!v) return fail("missing `" + std::string(key) + "`");
  if (v->kind() != json::Value::Kind::unsigned_integer) return fail("`" + std::string(key) + "` must be an id");
  return v->as_unsigned();
}

Result<std::string> event_arg(const json::Value& args) {
  auto event = string_arg(args, "event");
  if (!event) return event;
  if (!valid_event_name(*event))
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return event;
}

// A missing payload becomes "null"; a present one is written out again, so its text may differ
// from what the page sent.
std::string payload_text(const json::Value& args) {
  const json::Value* payload = args.find("payload");
  return payload ? json::to_text(*payload) : "null";
}

class EventPlugin : public Plugin {
 public:
  explicit EventPlugin(EventHub& hub) : hub_(hub) {}
  std::string_view name() const override { return "event"; }

  // Returns true for each of the four known ops, settling with an error when the arguments are
  // bad, and false for any other op without settling.
  bool handle(const PluginRequest& request, PluginReply reply) override {
    const json::Value& args = request.args;
    auto settle = [&](Result<std::string> r) {
      reply(r ? CallOutcome{true, std::move(*r)} : CallOutcome{false, r.error()});
    };
    if (request.op == "listen") {
      auto event = event_arg(args);
      if (!event) return settle(std::move(event).take_error()), true;
      auto handler = id_arg(args, "handler");
      if (!handler) return settle(std::move(handler).take_error()), true;
      EventTarget target;
      // A missing or null target listens to Any.
      if (const json::Value* t = args.find("target"); t && !t->is_null()) {
        auto parsed = EventTarget::from_json(*t);
        if (!parsed) return settle(std::move(parsed).take_error()), true;
        target = std::move(*parsed);
      }
      // The subscription is tied to the caller's window label, so forget_webview on that label
      // drops it.
      std::uint64_t id = hub_.listen(std::move(*event), std::move(target), *handler, request.window_label);
      // The reply is the event id as text, such as "3"; unlisten, emit and emit_to reply "null".
      settle(std::to_string(id));
      return true;
    }
    if (request.op == "unlisten") {
      auto event = event_arg(args);
      if (!event) return settle(std::move(event).take_error()), true;
      auto id = id_arg(args, "eventId");
      if (!id) return settle(std::move(id).take_error()), true;
      hub_.unlisten(*event, *id);
      settle(std::string("null"));
      return true;
    }
    if (request.op == "emit") {
      auto event = event_arg(args);
      if (!event) return settle(std::move(event).take_error()), true;
      hub_.emit(*event, payload_text(args));
      settle(std::string("null"));
      return true;
    }
    if (request.op == "emit_to") {
      auto event = event_arg(args);
      if (!event) return settle(std::move(event).take_error()), true;
      const json::Value* t = args.find("target");
      // Unlike listen, emit_to needs a target; a null one reaches from_json and fails as not an
      // object.
      if (!t) return settle(fail("missing `target`")), true;
      auto target = EventTarget::from_json(*t);
      if (!target) return settle(std::move(target).take_error()), true;
      hub_.emit_to(*target, *event, payload_text(args));
      settle(std::string("null"));
      return true;
    }
    return false;
  }

 private:
  EventHub& hub_;
};

std::string position_json(DropPosition at) {
  json::Writer w;
  w.begin_object().key("x").number(at.x).key("y").number(at.y).end_object();
  return w.take();
}

// Produces {"paths":[...],"position":{"x":...,"y":...}}.
std::string paths_payload(const std::vector<std::string>& paths, DropPosition at) {
  json::Writer w;
  w.begin_object().key("paths").begin_array();
  for (const auto& p : paths) w.string(p);
  w.end_array().key("position").raw(position_json(at)).end_object();
  return w.take();
}

}  // namespace

PluginPtr make_event_plugin(EventHub& hub) { return std::make_unique<EventPlugin>(hub); }

void emit_drag_enter(EventHub& hub, const std::string& webview, const std::vector<std::string>& paths,
                     DropPosition at) {
  // Only listeners whose subscription is Any or has this web view's label receive drag events.
  hub.emit_to(EventTarget::webview(webview), "vornak://drag-enter", paths_payload(paths, at));
}

void emit_drag_over(EventHub& hub, const std::string& webview, DropPosition at) {
  hub.emit_to(EventTarget::webview(webview), "vornak://drag-over", "{\"position\":" + position_json(at) + "}");
}

void emit_drag_drop(EventHub& hub, const std::string& webview, const std::vector<std::string>& paths, DropPosition at) {
  hub.emit_to(EventTarget::webview(webview), "vornak://drag-drop", paths_payload(paths, at));
}

void emit_drag_leave(EventHub& hub, const std::string& webview) {
  hub.emit_to(EventTarget::webview(webview), "vornak://drag-leave", "null");
}

}  // namespace vornak::shell
