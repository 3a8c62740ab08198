/*
 * Tests how the Bridge handles a text message from a page. It parses the message as JSON with a
 * cmd and either args or base64 bytes, refuses callers that are not the local top document, sends
 * "plugin:name|op" calls through a permission check to registered plugins, and sends other
 * commands to a Dispatcher. Every call ends in a settle callback. Other tests cover DocumentKey
 * prefix stripping, the EventHub and event plugin that turn emits into delivery scripts, and the
 * ProgressCoalescer that thins progress reports. The coalescer runs on a clock the test moves. The
 * fixture's send blocks on a promise, so answers settled on the Runtime's two threads can be
 * checked in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/post.hpp>
#include <condition_variable>
#include <cstdlib>
#include <future>

#include "commands/dispatcher.hpp"
#include "platform/runtime.hpp"
#include "shell/bridge.hpp"
#include "shell/events.hpp"
#include "support/test_support.hpp"

namespace vornak::shell {
namespace {

// Turns the callback style of settling into a future. fn captures this, so the Settled must stay
// alive until the call settles; send keeps it on its stack until get returns. A promise can be
// fulfilled only once, so each Settled serves exactly one call.
struct Settled {
  std::promise<CallOutcome> promise;
  std::function<void(CallOutcome)> fn() {
    return [this](CallOutcome o) { promise.set_value(std::move(o)); };
  }
  CallOutcome get() {
    auto f = promise.get_future();
    // Records a failure if the call has not settled within 60 seconds.
    EXPECT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return f.get();
  }
};

// A plugin named "fs" that claims only the "exists" operation. It records the request and replies
// synchronously with true. Returning false for any other op is what lets the bridge answer "plugin
// fs has no operation remove".
class RecordingPlugin : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }
  bool handle(const PluginRequest& request, PluginReply reply) override {
    if (request.op != "exists") return false;
    seen.push_back(request);
    reply(CallOutcome{true, "true"});
    return true;
  }
  std::vector<PluginRequest> seen;
};

// Fixture with a two-thread Runtime whose executor drives the PlatformApp. calls collects every
// PageCall the recording dispatcher accepted.
struct FrameBridge : ::testing::Test {
  Runtime runtime{2};
  PlatformApp app{runtime.executor()};
  std::vector<PageCall> calls;
  // Matches only the exact, case-sensitive name "known". It copies the call before settling it
  // with "42". Returning false leaves the bridge to report the command as not found.
  Dispatcher recorder = [this](const AppHandle&, PageCall& call) {
    if (call.command != "known") return false;
    calls.push_back(call);
    call.settle(CallOutcome{true, "42"});
    return true;
  };

  // The default caller is window "main" at the local index page, with both flags true. The third
  // flag marks a local page and the fourth the page's own top document, as the remote and frame
  // tests show by clearing one each.
  CallOutcome send(const Bridge& bridge, std::string_view message,
                   Caller caller = {"main", "vornak://localhost/index.html", true, true}) {
    Settled s;
    bridge.handle(message, caller, s.fn());
    return s.get();
  }
};

TEST_F(FrameBridge, CommandsGoToTheDispatcher) {
  Bridge bridge(app, recorder, allow_events_only);
  // The args object reaches the dispatcher as JSON, together with the caller's window label.
  auto ok = send(bridge, R"({"cmd":"known","args":{"a":1}})");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "42");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::to_text(calls[0].args.json()), R"({"a":1})");
  EXPECT_EQ(calls[0].window, "main");

  // A call with a "bytes" field instead of "args" reaches the dispatcher as a decoded Bytes
  // payload, not JSON.
  auto bytes = send(bridge, R"({"cmd":"known","bytes":"aGVsbG8gd29ybGQ="})");
  EXPECT_TRUE(bytes.ok);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[1].args.is_bytes());
  EXPECT_EQ(std::get<CommandArgs::Bytes>(calls[1].args.payload).data, "hello world");

  // "Known" differs from "known" only in case, yet the recorder refuses it, so the bridge answers
  // with the not-found text naming the command as sent.
  auto missing = send(bridge, R"({"cmd":"Known"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "Command Known not found");
}

// The same refusal comes back for a command the recorder knows, one the program's own dispatcher
// knows and one nobody knows. The page's origin is therefore judged before any command lookup.
TEST_F(FrameBridge, AnotherPagesCommandsAreRefusedBeforeTheDispatcher) {
  Bridge bridge(app, recorder, allow_events_only);
  Caller remote{"main", "http://127.0.0.1:8000/", false};
  for (const char* m : {R"({"cmd":"known"})", R"({"cmd":"load_settings"})", R"({"cmd":"nothing"})"}) {
    auto r = send(bridge, m, remote);
    EXPECT_FALSE(r.ok) << m;
    EXPECT_EQ(r.text, "the page at http://127.0.0.1:8000/ is not a local page") << m;
  }
  EXPECT_TRUE(calls.empty());
}

// The frame has the same window and address as the top document; only the fourth Caller flag is
// false. Plugin calls, event calls and commands are all turned away before the permission check,
// the plugin and the dispatcher.
TEST_F(FrameBridge, AFrameInsideThePageGetsNothing) {
  RecordingPlugin fs;
  std::vector<PluginRequest> checked;
  Bridge bridge(app, recorder, [&](const PluginRequest& r) -> Result<void> {
    checked.push_back(r);
    return {};
  });
  bridge.add_plugin(&fs);
  Caller frame{"main", "vornak://localhost/index.html", true, false};
  for (const char* m : {R"({"cmd":"plugin:fs|exists","args":{"path":"/"}})", R"({"cmd":"plugin:asset|base"})",
                        R"({"cmd":"plugin:event|listen","args":{"event":"x","handler":1}})", R"({"cmd":"known"})",
                        R"({"cmd":"load_settings"})"}) {
    auto r = send(bridge, m, frame);
    EXPECT_FALSE(r.ok) << m;
    EXPECT_EQ(r.text, "only the page's own document may call the program, not a frame inside it") << m;
  }
  EXPECT_TRUE(checked.empty());
  EXPECT_TRUE(fs.seen.empty());
  EXPECT_TRUE(calls.empty());
  // The page's own document, with the same address, gets through.
  EXPECT_TRUE(send(bridge, R"({"cmd":"plugin:fs|exists","args":{"path":"/"}})").ok);
  EXPECT_TRUE(send(bridge, R"({"cmd":"known"})").ok);
}

// A DocumentKey is a random prefix that the injected top-document script puts on its messages.
// take strips it only from a message that starts with the whole key.
TEST(FrameDocumentKey, OnlyAMessageThatStartsWithTheKeyIsTheDocuments) {
  auto key = DocumentKey::generate();
  auto other = DocumentKey::generate();
  ASSERT_TRUE(key && other);
  // The script carries the key; a message made by it starts with the key.
  std::string script = key->top_document_script("vornak", "vornak://localhost/");
  // The key text follows the marker `key = "`, which is 7 characters long, so it starts at at + 7
  // and is read as 32 characters.
  std::size_t at = script.find("key = \"");
  ASSERT_NE(at, std::string::npos) << script;
  std::string text = script.substr(at + 7, 32);
  // A second generated key's script does not contain this key text, so two generated keys differ.
  EXPECT_EQ(other->top_document_script("vornak", "vornak://localhost/").find(text), std::string::npos);
  EXPECT_NE(script.find("defineProperty(window, '__vornakPost'"), std::string::npos);
  EXPECT_NE(script.find("startsWith(\"vornak://localhost/\")"), std::string::npos);
  EXPECT_NE(script.find("handlers[\"vornak\"]"), std::string::npos);

  // take gives false for another key and leaves the message unchanged. With the right key it
  // removes exactly the prefix.
  std::string message = text + R"({"cmd":"known"})";
  EXPECT_FALSE(other->take(message));
  EXPECT_TRUE(key->take(message));
  EXPECT_EQ(message, R"({"cmd":"known"})");
  EXPECT_FALSE(key->take(message));  // a message without the key stays as it is
  EXPECT_EQ(message, R"({"cmd":"known"})");
  // The first 10 characters of the key alone are not enough to be taken.
  std::string short_message = text.substr(0, 10);
  EXPECT_FALSE(key->take(short_message));
  // A key made from empty text takes nothing, so an empty prefix admits no message.
  EXPECT_FALSE(DocumentKey("").take(message));
}

// None of these reach the dispatcher: empty text, non-JSON, a JSON array, a missing cmd, a numeric
// cmd, args that are an array, and bytes that fail to decode. Each error starts with "invalid
// call: ".
TEST_F(FrameBridge, MalformedMessagesAreRejected) {
  Bridge bridge(app, recorder, allow_events_only);
  for (const char* m : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})", R"({"cmd":"known","args":[1]})",
                        R"({"cmd":"known","bytes":"@@@"})"}) {
    auto r = send(bridge, m);
    EXPECT_FALSE(r.ok) << m;
    EXPECT_TRUE(r.text.starts_with("invalid call: ")) << m << " -> " << r.text;
  }
  EXPECT_TRUE(calls.empty());
}

// The permission callback sees every plugin request before the plugin does. Its failure text is
// returned to the page unchanged.
TEST_F(FrameBridge, PluginCallsPassThePermissionCheckFirst) {
  RecordingPlugin fs;
  std::vector<PluginRequest> checked;
  bool allow = false;
  Bridge bridge(app, recorder, [&](const PluginRequest& r) -> Result<void> {
    checked.push_back(r);
    if (!allow) return fail("fs.exists not allowed on window main");
    return {};
  });
  bridge.add_plugin(&fs);
  Caller caller{"main", "vornak://localhost/index.html", true, true};

  // While allow is false, the request is checked and refused, and the plugin never sees it.
  auto refused = send(bridge, R"({"cmd":"plugin:fs|exists","args":{"path":"/tmp"}})", caller);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "fs.exists not allowed on window main");
  EXPECT_TRUE(fs.seen.empty());

  // Flipping allow lets the same request through. The plugin then receives the split plugin and op
  // names, the caller's window, URL and local flag, and the args as JSON.
  allow = true;
  auto allowed = send(bridge, R"({"cmd":"plugin:fs|exists","args":{"path":"/tmp"}})", caller);
  EXPECT_TRUE(allowed.ok);
  ASSERT_EQ(fs.seen.size(), 1u);
  EXPECT_EQ(fs.seen[0].plugin, "fs");
  EXPECT_EQ(fs.seen[0].op, "exists");
  EXPECT_EQ(fs.seen[0].window_label, "main");
  EXPECT_EQ(fs.seen[0].page_url, "vornak://localhost/index.html");
  EXPECT_TRUE(fs.seen[0].local_page);
  EXPECT_EQ(json::to_text(fs.seen[0].args), R"({"path":"/tmp"})");

  // remove and the unknown plugin nope both pass the permission callback first, then fail lookup.
  // So checked counts 4: refused, allowed, remove, nope.
  EXPECT_EQ(send(bridge, R"({"cmd":"plugin:fs|remove"})").text, "plugin fs has no operation remove");
  EXPECT_EQ(send(bridge, R"({"cmd":"plugin:nope|x"})").text, "plugin nope not found");
  // A plugin call carrying bytes instead of args is refused.
  EXPECT_FALSE(send(bridge, R"({"cmd":"plugin:fs|exists","bytes":"AA=="})").ok);
  EXPECT_EQ(checked.size(), 4u);  // the bytes call is refused before the check
  EXPECT_TRUE(calls.empty());     // no plugin call reached the dispatcher
}

// allow_events_only admits the event plugin's listen and refuses an fs operation.
TEST_F(FrameBridge, TheStandInCheckAllowsOnlyEvents) {
  PluginRequest r;
  r.plugin = "event";
  r.op = "listen";
  EXPECT_TRUE(allow_events_only(r));
  r.plugin = "fs";
  r.op = "exists";
  EXPECT_FALSE(allow_events_only(r));
}

// Runs the program's real dispatch_command through the bridge. XDG_CONFIG_HOME points at a
// temporary folder so that load_settings works on an empty configuration folder.
TEST_F(FrameBridge, TheProgramsDispatcherAnswersThroughTheBridge) {
  testing::TempDir home;
  std::string old = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  Bridge bridge(app, dispatch_command, allow_events_only);
  auto settings = send(bridge, R"({"cmd":"load_settings","args":{}})");
  ::setenv("XDG_CONFIG_HOME", old.c_str(), 1);
  // The variable is set back before the first assertion can return, so a failure does not leave it
  // pointing at the temporary folder.
  ASSERT_TRUE(settings.ok) << settings.text;
  auto parsed = json::parse_document(settings.text);
  ASSERT_TRUE(parsed);
  EXPECT_NE(parsed->find("global"), nullptr);
  EXPECT_NE(parsed->find("formats"), nullptr);
  // Command names are case-sensitive: the upper-case name is unknown.
  EXPECT_EQ(send(bridge, R"({"cmd":"convert_to_GIF","args":{}})").text, "Command convert_to_GIF not found");
  // convert_to_webm without outputPath fails argument checking. The message names the missing key
  // and the command.
  auto bad = send(bridge, R"({"cmd":"convert_to_webm","args":{"inputPath":"a","settings":{}}})");
  EXPECT_EQ(bad.text,
            "invalid args `outputPath` for command `convert_to_webm`: command convert_to_webm missing required key "
            "outputPath");
}

// EventHub keeps listeners per event name and hands each delivery to the deliver callback as a
// webview label plus a script. The event plugin exposes listen, unlisten, emit and emit_to to
// pages.
TEST(FrameEvents, SubscriptionsReceiveThePayloadVerbatim) {
  EventHub hub;
  std::vector<std::pair<std::string, std::string>> delivered;
  hub.set_deliver(
      [&](const std::string& webview, const std::string& script) { delivered.emplace_back(webview, script); });
  auto plugin = make_event_plugin(hub);
  // Runs one event-plugin operation for window main and returns its outcome. The reply is read
  // right after handle returns, so it relies on the plugin replying synchronously. The "unsettled"
  // default makes a missing reply fail the checks.
  auto call = [&](const std::string& op, const std::string& args) {
    PluginRequest r;
    r.plugin = "event";
    r.op = op;
    r.args = *json::parse_argument(args);
    r.window_label = "main";
    CallOutcome out{false, "unsettled"};
    EXPECT_TRUE(plugin->handle(r, [&](CallOutcome o) { out = std::move(o); }));
    return out;
  };
  // listen answers with the new listener's id as text. That id goes into every delivery script and
  // is what unlisten takes.
  auto id = call("listen", R"({"event":"conversion-progress","target":{"kind":"Any"},"handler":7})");
  ASSERT_TRUE(id.ok) << id.text;
  EXPECT_EQ(hub.listener_count("conversion-progress"), 1u);

  // The payload text is pasted into the script verbatim, not re-encoded. Handler 7 and the event
  // name come from the listen call.
  hub.emit("conversion-progress", R"({"step":"Creating GIF","frame":12,"fps":2.5,"time":null,"progress":40.5})");
  // An event with no listeners delivers nothing, so delivered holds one script.
  hub.emit("other-event", "1");
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].first, "main");
  EXPECT_EQ(delivered[0].second,
            "window.__vornakIpc&&window.__vornakIpc.deliver(7,{event:\"conversion-progress\",id:" + id.text +
                ",payload:{\"step\":\"Creating GIF\",\"frame\":12,\"fps\":2.5,\"time\":null,\"progress\":40.5}})");

  // Page emits reach page listeners; emit_to only the matching label.
  auto id2 = call("listen", R"({"event":"ping","target":{"kind":"Webview","label":"main"},"handler":8})");
  // Listener 8 for "ping" targets webview main. The page's emit and an emit_to aimed at label
  // "main" reach it; the emit_to aimed at "other" does not. That makes 1 + 2 = 3 deliveries.
  ASSERT_TRUE(id2.ok);
  EXPECT_TRUE(call("emit", R"({"event":"ping","payload":{"n":1}})").ok);
  EXPECT_TRUE(call("emit_to", R"({"target":{"kind":"AnyLabel","label":"other"},"event":"ping","payload":2})").ok);
  EXPECT_TRUE(call("emit_to", R"({"target":{"kind":"AnyLabel","label":"main"},"event":"ping","payload":3})").ok);
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_NE(delivered[1].second.find("payload:{\"n\":1}"), std::string::npos);
  EXPECT_NE(delivered[2].second.find("payload:3"), std::string::npos);

  // After unlisten with the first id, and after forget_webview drops every listener of main,
  // further emits deliver nothing.
  EXPECT_TRUE(call("unlisten", R"({"event":"conversion-progress","eventId":)" + id.text + "}").ok);
  hub.emit("conversion-progress", "{}");
  EXPECT_EQ(delivered.size(), 3u);
  hub.forget_webview("main");
  EXPECT_EQ(hub.listener_count("ping"), 0u);

  // Refused: an event name with a space and "!", a listen without a handler, and an emit_to whose
  // target kind is unknown.
  EXPECT_FALSE(call("listen", R"({"event":"bad name!","handler":1})").ok);
  EXPECT_FALSE(call("listen", R"({"event":"x"})").ok);
  EXPECT_FALSE(call("emit_to", R"({"event":"x","target":{"kind":"Nowhere"}})").ok);
}

// The drag helpers emit the four drag events to one webview. Enter and drop carry paths and a
// position, over carries only a position, and leave carries null.
TEST(FrameEvents, DragAndDropEventsGoToTheWebView) {
  EventHub hub;
  std::vector<std::string> scripts;
  hub.set_deliver([&](const std::string&, const std::string& script) { scripts.push_back(script); });
  for (const char* e : {"vornak://drag-enter", "vornak://drag-over", "vornak://drag-drop", "vornak://drag-leave"})
    hub.listen(e, EventTarget::webview("main"), 1, "main");
  // File names with spaces and double quotes come out as JSON strings, with the quotes escaped.
  emit_drag_enter(hub, "main", {"/tmp/a b.mp4", "/tmp/\"q\".mkv"}, {10, 20});
  emit_drag_over(hub, "main", {11, 21});
  emit_drag_drop(hub, "main", {"/tmp/a b.mp4"}, {12, 22});
  emit_drag_leave(hub, "main");
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_NE(scripts[0].find(R"(payload:{"paths":["/tmp/a b.mp4","/tmp/\"q\".mkv"],"position":{"x":10)"),
            std::string::npos)
      << scripts[0];
  EXPECT_NE(scripts[1].find(R"(payload:{"position":{"x":11)"), std::string::npos) << scripts[1];
  EXPECT_NE(scripts[2].find(R"(event:"vornak://drag-drop")"), std::string::npos);
  EXPECT_NE(scripts[3].find("payload:null"), std::string::npos);
}

// A coalescer on a clock the test moves, with its scheduled call made when the clock gets there.
struct FakeProgressPath {
  using Clock = std::chrono::steady_clock;
  // The fake clock starts at the zero time point and moves only through advance.
  Clock::time_point now{};
  // At most one scheduled flush is pending. The scheduler callback below fails the test if the
  // coalescer asks for a second one or for a delay that is not positive.
  std::optional<Clock::time_point> due;
  std::vector<std::pair<std::string, std::string>> forwarded;
  ProgressCoalescer coalescer{
      [this](std::string_view event, std::string_view payload) { forwarded.emplace_back(event, payload); },
      [this](Clock::duration delay) {
        EXPECT_FALSE(due) << "a second call scheduled while one is pending";
        EXPECT_GT(delay, Clock::duration::zero());
        due = now + delay;
      },
      [this] { return now; }};

  // Moves the clock, then runs every flush that has come due. due is cleared before flush_due,
  // because flush_due may schedule again and the scheduler refuses to schedule while one is
  // pending. The loop repeats as long as that new time has also passed.
  void advance(Clock::duration by) {
    now += by;
    while (due && now >= *due) {
      due.reset();
      coalescer.flush_due();
    }
  }
  // Lets every held report go (the interval after the last emit has passed).
  void settle_down() { advance(std::chrono::seconds(1)); }
};

// Builds a conversion-progress payload in which only the step and the frame number vary, so every
// frame number gives a distinct text.
std::string progress(std::string_view step, std::uint32_t frame) {
  return "{\"step\":" + json::quote(step) + ",\"frame\":" + std::to_string(frame) +
         ",\"fps\":null,\"time\":null,\"progress\":1.0}";
}

// Each report is 10 µs after the previous one. Reports 0 to 119999 carry the first step and 120000
// to 199999 the second, so the step changes once.
TEST(FrameProgress, AFloodReachesThePageAsAFewReportsWithTheLastAndEveryStep) {
  // 200,000 reports over 2 s: two passes of a GIF conversion.
  FakeProgressPath path;
  std::vector<std::string> sent;
  for (std::uint32_t i = 0; i < 200000; ++i) {
    sent.push_back(progress(i < 120000 ? "Generating palette" : "Creating GIF", i));
    path.coalescer.emit("conversion-progress", sent.back());
    path.advance(std::chrono::microseconds(10));
  }
  // Lets the last held report out once the clock passes its due time.
  path.settle_down();

  std::vector<std::string> got;
  for (const auto& [event, payload] : path.forwarded) {
    EXPECT_EQ(event, "conversion-progress");
    got.push_back(payload);
  }
  // About one report per interval and per pass end, not 200,000.
  EXPECT_LE(got.size(), std::chrono::milliseconds(2000) / ProgressCoalescer::interval + 3)
      << got.size() << " reports reached the page";
  // The very last report must arrive, along with the first and last of the first step and the
  // first of the second.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), sent.back());
  // Each pass's first and last report, in order.
  for (std::size_t i : {std::size_t{0}, std::size_t{119999}, std::size_t{120000}})
    EXPECT_NE(std::find(got.begin(), got.end(), sent[i]), got.end()) << sent[i];
  // Maps each forwarded payload back to its index in sent. Frame numbers make the payloads unique,
  // so find returns the right index. Sorted with no equal neighbours means in order, with no
  // report forwarded twice.
  std::vector<std::size_t> order;
  for (const auto& g : got) order.push_back(std::find(sent.begin(), sent.end(), g) - sent.begin());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(std::adjacent_find(order.begin(), order.end()), order.end());
}

// Every emit happens at the same instant, so what is forwarded without moving the clock shows
// which reports the coalescer passes on at once.
TEST(FrameProgress, EveryStepChangeAndEveryOtherEventGoesOnAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> emitted;  // at the same instant
    std::vector<std::string> at_once;                          // payloads forwarded before time moves
  };
  const std::string a1 = progress("A", 1), a2 = progress("A", 2), a3 = progress("A", 3), b1 = progress("B", 1),
                    b2 = progress("B", 2);
  // First case: each report changes step, so each goes at once. Second case: a1 goes at once, a2
  // is held and replaced by a3, and b1's step change pushes a3 out first. Third case: a held a2
  // goes out before any other event.
  std::vector<Case> cases = {
      {"alternating steps",
       {{"conversion-progress", a1},
        {"conversion-progress", b1},
        {"conversion-progress", a2},
        {"conversion-progress", b2}},
       {a1, b1, a2, b2}},
      {"a held report goes before the next step",
       {{"conversion-progress", a1},
        {"conversion-progress", a2},
        {"conversion-progress", a3},
        {"conversion-progress", b1}},
       {a1, a3, b1}},
      {"another event goes after the held report",
       {{"conversion-progress", a1}, {"conversion-progress", a2}, {"vornak://drag-leave", "null"}},
       {a1, a2, "null"}},
  };
  // Each case gets a fresh coalescer and clock, so nothing held carries over between cases.
  for (const auto& c : cases) {
    FakeProgressPath path;
    for (const auto& [event, payload] : c.emitted) path.coalescer.emit(event, payload);
    std::vector<std::string> got;
    for (const auto& f : path.forwarded) got.push_back(f.second);
    EXPECT_EQ(got, c.at_once) << c.name;
  }
}

TEST_F(FrameBridge, HeldProgressReachesThePageBeforeTheCommandsResult) {
  std::mutex mutex;
  std::vector<std::string> page;  // what reaches the page, in order
  FakeProgressPath path;
  // A second coalescer whose scheduler does nothing. Its held report can only leave when the
  // bridge makes it flush before the command's result.
  ProgressCoalescer coalescer(
      [&](std::string_view, std::string_view payload) {
        std::lock_guard lock(mutex);
        page.emplace_back(payload);
      },
      [](std::chrono::steady_clock::duration) {}, [&] { return path.now; });
  // A command that reports many times within one interval, then settles on a runtime thread.
  Dispatcher converting = [&](const AppHandle&, PageCall& call) {
    // The settle function is copied into the posted task, which runs on a runtime thread after the
    // dispatcher has returned true.
    asio::post(runtime.executor(), [&, settle = call.settle] {
      // All 1000 reports fall on the same fake instant. The first is forwarded at once and each
      // later one replaces the held one, so only frame 999 is left waiting.
      for (std::uint32_t i = 0; i < 1000; ++i) coalescer.emit("conversion-progress", progress("Creating WebM", i));
      settle(CallOutcome{true, "{\"success\":true}"});
    });
    return true;
  };
  Bridge bridge(app, converting, allow_events_only);
  // With the coalescer set, the bridge sends the held report on before it delivers the result.
  bridge.set_progress(&coalescer);
  Settled settled;
  // Forwarding and the result callback run on a runtime thread, and the test thread reads page
  // afterwards, so both writers take the mutex.
  bridge.handle(R"({"cmd":"convert_to_webm","args":{}})", {"main", "vornak://localhost/index.html", true, true},
                [&](CallOutcome o) {
                  {
                    std::lock_guard lock(mutex);
                    page.push_back("result " + o.text);
                  }
                  settled.promise.set_value(std::move(o));
                });
  EXPECT_TRUE(settled.get().ok);
  std::lock_guard lock(mutex);
  // Three entries, in order: frame 0 sent at once, frame 999 flushed by the bridge, then the
  // result.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0], progress("Creating WebM", 0));
  EXPECT_EQ(page[1], progress("Creating WebM", 999));
  EXPECT_EQ(page[2], "result {\"success\":true}");
}

}  // namespace
}  // namespace vornak::shell
