// End to end through vornak-headless: batches of calls on standard input, replies, events and log
// lines on standard output, real files out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/json.hpp"
#include "host_process.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::TempDir;

// The host's output holds a progress event from FFmpeg itself: the first one of a conversion comes
// before FFmpeg starts, the ones after it from FFmpeg.
bool ffmpeg_has_reported(const std::string& out) {
  std::size_t count = 0;
  for (auto at = out.find("\"conversion-progress\""); at != std::string::npos;
       at = out.find("\"conversion-progress\"", at + 1))
    ++count;
  return count >= 2;
}

struct HostOutput {
  std::map<std::string, json::Value> replies;   // by the id's JSON text
  std::map<std::string, std::string> ok_texts;  // the "ok" value exactly as written
  std::vector<std::string> reply_order;
  std::vector<json::Value> events;
  std::vector<std::string> log_lines;
  std::vector<std::string> other;
  int exit_code = -1;
};

class Headless : public ::testing::Test {
 protected:
  Headless() {
    std::filesystem::create_directories(dir / "bin");
    testing::write_script(dir / "bin" / "xdg-open", "printf '%s\\n' \"$@\" >> '" + (dir / "opened").string() + "'");
  }

  HostOutput run(const std::string& input) {
    auto result = testing::run_with_input(
        testing::bin_dir() / "vornak-headless", input,
        {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
         "XDG_DATA_HOME=" + (dir / "data").string(), "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
    HostOutput out;
    out.exit_code = result.exit_code;
    std::size_t start = 0;
    while (start < result.out.size()) {
      auto end = result.out.find('\n', start);
      std::string line = result.out.substr(start, end - start);
      start = end == std::string::npos ? result.out.size() : end + 1;
      if (!line.empty() && line[0] == '[') {
        out.log_lines.push_back(line);
        continue;
      }
      auto v = json::parse_document(line);
      if (!v || v->kind() != json::Value::Kind::object) {
        out.other.push_back(line);
        continue;
      }
      if (v->find("event")) {
        out.events.push_back(*v);
        continue;
      }
      std::string id = json::to_text(*v->find("id"));
      out.reply_order.push_back(id);
      out.replies[id] = *v;
      const std::string prefix = "{\"id\":" + id + ",\"ok\":";
      if (line.rfind(prefix, 0) == 0) out.ok_texts[id] = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    }
    EXPECT_TRUE(out.other.empty()) << out.other.front();
    EXPECT_TRUE(result.err.empty()) << result.err;
    return out;
  }

  static std::string ok_text(const HostOutput& out, const std::string& id) {
    if (auto ok = out.ok_texts.find(id); ok != out.ok_texts.end()) return ok->second;
    auto it = out.replies.find(id);
    if (it == out.replies.end()) return "<no reply>";
    return "<err: " + it->second.find("err")->as_string() + ">";
  }
  static std::string err_text(const HostOutput& out, const std::string& id) {
    auto it = out.replies.find(id);
    if (it == out.replies.end()) return "<no reply>";
    const json::Value* err = it->second.find("err");
    return err ? err->as_string() : "<ok>";
  }
  static bool has_log(const HostOutput& out, const std::string& tail) {
    for (const auto& l : out.log_lines)
      if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
  }

  static std::string quoted(const std::filesystem::path& p) { return json::quote(p.string()); }

  TempDir dir;
};

TEST_F(Headless, EveryCommandWithGoodAndBadArguments) {
  auto clip = testing::make_clip(dir / "clip.mp4", {.seconds = 1, .width = 64, .height = 48, .rate = "10"});
  testing::write_file(dir / "note.txt", "x");
  const std::string defaults_with_64 =
      R"({"global":{"fps":12.5,"width":480,"height":null,"resize_enabled":true,"resize_dimension":"width","format":"webm","output_location":"custom","custom_folder_path":"/videos/out"},"formats":{"gif":{"max_colors":64,"use_better_colors":false,"inf_loop":true,"loop_count":0,"matte_alpha":false,"matte_alpha_color":"#ffffff","compression":"none","open_gif_folder":true,"target_size_enabled":false,"target_size_kb":1000},"webp":{"webp_quality":80,"webp_lossless":false,"inf_loop":true,"loop_count":0},"webm":{"webm_bitrate":1000,"webm_max_bitrate":2000,"webm_bitrate_auto":true},"mp4":{"mp4_bitrate":2000,"mp4_max_bitrate":4000,"mp4_bitrate_auto":true}}})";
  std::string batch = R"({"id":1,"cmd":"save_settings","args":{"settings":)" + defaults_with_64 + "}}\n" +
                      R"({"id":"bad","cmd":"save_settings","args":{"settings":{"global":7}}})"
                      "\n"
                      R"({"id":3,"cmd":"Load_settings"})"
                      "\n"
                      R"({"id":4,"cmd":"open_folder","args":{"path":)" +
                      quoted(dir / "note.txt") + "}}\n" +
                      R"({"id":5,"cmd":"open_folder","args":{"path":5}})"
                      "\n"
                      R"({"id":6,"cmd":"get_video_info","args":{"inputPath":)" +
                      quoted(clip) + "}}\n" +
                      R"({"id":7,"cmd":"get_video_info","args":{}})"
                      "\n"
                      R"({"id":[1,{"x":2}],"cmd":"convert_to_webm","args":{"inputPath":"a"}})"
                      "\n"
                      R"({"id":9,"cmd":"convert_to_gif","bytes":true,"args":"raw"})"
                      "\n"
                      R"({"id":10,"cmd":"get_video_info","args":{"inputPath":)" +
                      quoted(dir / "note.txt") + "}}\n";
  auto out = run(batch);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.replies.size(), 10u);
  EXPECT_EQ(ok_text(out, "1"), "null");
  EXPECT_EQ(err_text(out, "\"bad\""),
            "invalid args `settings` for command `save_settings`: invalid type: integer `7`, expected struct "
            "GlobalSettings");
  EXPECT_EQ(err_text(out, "3"), "Command Load_settings not found");
  EXPECT_EQ(ok_text(out, "4"), "null");
  EXPECT_EQ(err_text(out, "5"),
            "invalid args `path` for command `open_folder`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(ok_text(out, "6"), R"({"fps":10.0,"width":64,"height":48,"duration":1.0})");
  EXPECT_EQ(
      err_text(out, "7"),
      "invalid args `inputPath` for command `get_video_info`: command get_video_info missing required key inputPath");
  EXPECT_EQ(err_text(out, R"([1,{"x":2}])"),
            "invalid args `outputPath` for command `convert_to_webm`: command convert_to_webm missing required key "
            "outputPath");
  EXPECT_EQ(err_text(out, "9"),
            "invalid args `inputPath` for command `convert_to_gif`: command convert_to_gif expected a value for key "
            "inputPath but the IPC call used a bytes payload");
  EXPECT_EQ(err_text(out, "10"),
            "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=None");
  EXPECT_TRUE(out.events.empty());

  const auto settings_file = dir / "config" / "app.vornak" / "settings.json";
  EXPECT_TRUE(has_log(out, "[vornak::settings][INFO] Settings saved to: " + json::quote(settings_file.string())));
  EXPECT_TRUE(has_log(out, "[vornak::video_info][INFO] Extracting video metadata from: " + clip.string()));
  EXPECT_TRUE(has_log(out,
                      "[vornak::video_info][ERROR] Metadata extraction failed: Failed to extract complete video "
                      "metadata. Found: fps=None, width=None, height=None, duration=None"));
  EXPECT_EQ(testing::read_file(dir / "opened"), dir.path().string() + "\n");

  // A second run reads what the first one saved.
  auto again = run(R"({"id":"load","cmd":"load_settings","args":{}})"
                   "\n");
  EXPECT_EQ(ok_text(again, "\"load\""), defaults_with_64);
  EXPECT_TRUE(has_log(again, "[vornak::settings][INFO] Settings loaded from: " + json::quote(settings_file.string())));
}

TEST_F(Headless, RealFilesOfEveryFormatComeOut) {
  auto clip =
      testing::make_clip(dir / "in clip.mp4", {.seconds = 1, .width = 160, .height = 120, .rate = "10", .audio = true});
  auto call = [&](const char* id, const char* cmd, const std::filesystem::path& out, const char* settings) {
    return std::string(R"({"id":)") + id + R"(,"cmd":")" + cmd + R"(","args":{"inputPath":)" + quoted(clip) +
           R"(,"outputPath":)" + quoted(out) + R"(,"settings":)" + settings + "}}\n";
  };
  std::string batch =
      call("\"gif\"", "convert_to_gif", dir / "o.gif", R"({"fps":5,"format":"gif","compression":"low"})") +
      call("\"webp\"", "convert_to_webp", dir / "o.webp", R"({"fps":5,"format":"webp"})") +
      call("\"webm\"", "convert_to_webm", dir / "o.webm", R"({"fps":"original","format":"webm"})") +
      call("\"mp4\"", "convert_to_mp4", dir / "o.mp4", R"({"fps":"original","format":"mp4"})");
  auto out = run(batch);
  EXPECT_EQ(out.exit_code, 0);
  struct Expect {
    const char* id;
    const char* file;
    const char* message;
  };
  for (Expect e : {Expect{"\"gif\"", "o.gif", "GIF conversion completed successfully!"},
                   Expect{"\"webp\"", "o.webp", "WebP conversion completed successfully!"},
                   Expect{"\"webm\"", "o.webm", "WebM conversion completed successfully!"},
                   Expect{"\"mp4\"", "o.mp4", "MP4 conversion completed successfully!"}}) {
    EXPECT_EQ(ok_text(out, e.id), R"({"success":true,"message":")" + std::string(e.message) + R"(","output_path":)" +
                                      quoted(dir / e.file) + "}");
  }
  EXPECT_EQ(testing::ffprobe(dir / "o.gif").first("video")->codec, "gif");
  EXPECT_EQ(testing::ffprobe(dir / "o.webm").first("video")->codec, "vp9");
  EXPECT_EQ(testing::ffprobe(dir / "o.mp4").first("video")->codec, "h264");
  EXPECT_EQ(testing::ffprobe(dir / "o.mp4").first("audio")->codec, "aac");
  EXPECT_EQ(testing::read_file(dir / "o.webp").substr(8, 4), "WEBP");

  std::set<std::string> steps;
  for (const auto& e : out.events) {
    EXPECT_EQ(e.find("event")->as_string(), "conversion-progress");
    steps.insert(e.find("payload")->find("step")->as_string());
  }
  EXPECT_EQ(steps, (std::set<std::string>{"Generating palette", "Creating GIF", "Compressing GIF (low)",
                                          "Compression completed", "Creating WebP", "Creating WebM", "Creating MP4"}));
  EXPECT_TRUE(has_log(out, "[vornak::converter::compression][INFO] GIF compression completed successfully"));
  bool converting_line = false;
  for (const auto& l : out.log_lines)
    converting_line |= l.find("[vornak::converter][INFO] Converting " + clip.string() +
                              " to WebM with settings: "
                              "ConversionSettings { fps: Original(\"original\"), ") != std::string::npos;
  EXPECT_TRUE(converting_line);
}

TEST_F(Headless, BadInputNeverCrashesTheHostOrLosesOtherReplies) {
  std::string long_text(4 << 20, 'a');
  std::string batch;
  batch += std::string("\xff\xfe\x00 garbage bytes \x01\x02", 20) + "\n";
  batch += R"({"id":1,"cmd":"load_sett)"
           "\n";  // truncated
  batch += R"({"id":2,"cmd":"no_such_command","args":{"text":")" + long_text + "\"}}\n";
  batch += std::string(1 << 20, '[') + "\n";
  batch += R"({"id":3,"cmd":"convert_to_gif","args":{"inputPath":"x","outputPath":"y","settings":)" +
           std::string(200000, '[') + std::string(200000, ']') + "}}\n";
  batch += "[1,2,3]\n";
  batch += R"({"id":4})"
           "\n";
  batch += "\n   \n";
  batch += R"({"id":5,"cmd":"load_settings","args":{}})"
           "\n";
  batch += R"({"id":6,"cmd":"get_video_info","args":{"inputPath":"/nonexistent/file.mp4"}})"
           "\n";
  batch += R"({"id":7,"cmd":"open_folder","args":[]})";  // last line without a line feed
  auto out = run(batch);
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.reply_order.size(), 10u);
  EXPECT_EQ(err_text(out, "2"), "Command no_such_command not found");
  EXPECT_EQ(err_text(out, "4"), "invalid call: `cmd` must be a string");
  EXPECT_EQ(ok_text(out, "5").substr(0, 11), R"({"global":{)");
  EXPECT_EQ(err_text(out, "6"),
            "Failed to extract complete video metadata. Found: fps=None, width=None, height=None, duration=None");
  EXPECT_EQ(err_text(out, "7"),
            "invalid args `path` for command `open_folder`: command open_folder missing required key path");
  // The lines that are no call at all get an id of null.
  int nulls = 0;
  for (const auto& id : out.reply_order) nulls += id == "null";
  EXPECT_EQ(nulls, 5);
  for (const auto& [id, reply] : out.replies) {
    if (id == "null") {
      EXPECT_EQ(reply.find("err")->as_string().rfind("invalid call: ", 0), 0u);
    }
  }
}

TEST_F(Headless, InvalidCallTextsAreInPlainWords) {
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"id":1e999,"cmd":"load_settings"})", "invalid call: number overflow parsing '1e999'"},
      {R"({"id":1,"cmd":"load_settings","args":{"x":-1e400}})", "invalid call: number overflow parsing '-1e400'"},
      {"[1,]", "invalid call: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
      {"\xff", "invalid call: syntax error while parsing value - invalid literal"},
      {"{\"id\":\"\xff\"}", "invalid call: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {"7", "invalid call: expected a JSON object"},
  };
  std::string batch;
  for (const auto& c : cases) batch += c.line + "\n";
  auto result = testing::run_with_input(testing::bin_dir() / "vornak-headless", batch,
                                        {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                         "XDG_DATA_HOME=" + (dir / "data").string()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.find("json.exception"), std::string::npos) << result.out;
  // Lines that are no call are answered at once, in input order.
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < result.out.size()) {
    auto end = result.out.find('\n', start);
    auto v = json::parse_document(result.out.substr(start, end - start));
    start = end == std::string::npos ? result.out.size() : end + 1;
    if (v && v->kind() == json::Value::Kind::object && v->find("err")) texts.push_back(v->find("err")->as_string());
  }
  ASSERT_EQ(texts.size(), std::size(cases));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], cases[i].expected) << cases[i].line;
}

TEST_F(Headless, SigtermEndsARunningConversionAndTheHost) {
  auto clip = testing::make_clip(dir / "long.mp4", {.seconds = 60, .width = 320, .height = 240, .rate = "25"});
  const auto output = (dir / "long.webm").string();
  testing::ProcessSession host(testing::bin_dir() / "vornak-headless",
                               {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                "XDG_DATA_HOME=" + (dir / "data").string(), "PATH=/usr/bin:/bin"});
  host.send(R"({"id":1,"cmd":"convert_to_webm","args":{"inputPath":)" + quoted(clip) + R"(,"outputPath":)" +
            json::quote(output) +
            R"(,"settings":{"fps":"original","format":"webm"}}})"
            "\n");
  ASSERT_TRUE(host.wait_until(ffmpeg_has_reported, std::chrono::seconds(120))) << host.out();
  ASSERT_EQ(host.out().find(R"({"id":1,)"), std::string::npos) << "the conversion ended before the signal";
  EXPECT_EQ(testing::processes_with_argument(output).size(), 1u);

  auto begin = std::chrono::steady_clock::now();
  host.signal(SIGTERM);
  auto result = host.finish(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_EQ(result.exit_code, 128 + SIGTERM);
  EXPECT_NE(result.out.find(R"({"id":1,"err":"Creating WebM failed with exit code )"), std::string::npos) << result.out;
  EXPECT_TRUE(testing::processes_with_argument(output).empty());
}

TEST_F(Headless, EndOfInputDoesNotWaitForTheFolderOpener) {
  // An opener that stays open far longer than the test runs (its standard error, which it would
  // share with the host, goes elsewhere, so the host's streams end with the host).
  const std::string seconds = "299.25";
  testing::write_script(dir / "bin" / "xdg-open", "exec sleep " + seconds + " 2>/dev/null");
  auto begin = std::chrono::steady_clock::now();
  auto out = run(R"({"id":1,"cmd":"open_folder","args":{"path":)" + quoted(dir.path()) + "}}\n");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(ok_text(out, "1"), "null");
  auto openers = testing::processes_with_argument(seconds);
  EXPECT_EQ(openers.size(), 1u);  // still running after the host has gone
  for (int pid : openers) ::kill(pid, SIGKILL);
}

// Every thread takes the stack limit as its stack: with 4 GiB stacks under a 7 GiB address-space
// limit the first thread fits and the second cannot be made. The host says so in one line and
// ends, instead of aborting.
TEST_F(Headless, ThreadsThatCannotBeMadeEndTheStartWithItsReason) {
  const auto limited = dir / "limited-host";
  testing::write_script(limited, "ulimit -s 4194304 && ulimit -v 7340032 || exit 99\nexec '" +
                                     (testing::bin_dir() / "vornak-headless").string() + "'");
  auto result = testing::run_with_input(
      limited,
      R"({"id":1,"cmd":"load_settings"})"
      "\n",
      {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_EQ(result.err,
            "unable to create the task runtime's threads: Resource temporarily unavailable (os error 11)\n");
  EXPECT_EQ(result.out, "");
}

// The host under an address-space limit of `mib` MiB, every thread with a stack of `stack_mib` MiB
// (the stack limit), given `input`.
class LimitedHost {
 public:
  LimitedHost(const TempDir& dir, int stack_mib) : dir_(dir), stack_kib_(std::to_string(stack_mib * 1024)) {
    testing::write_script(dir / "limited-host",
                          "ulimit -s \"$STACK_KIB\" && ulimit -v \"$LIMIT_KIB\" || exit 99\nexec '" +
                              (testing::bin_dir() / "vornak-headless").string() + "'");
  }

  testing::ProcessResult run(int mib, const std::string& input) const {
    return testing::run_with_input(
        dir_ / "limited-host", input,
        {"HOME=" + dir_.path().string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
         "XDG_DATA_HOME=" + (dir_ / "data").string(), "PATH=" + (dir_ / "bin").string() + ":/usr/bin:/bin",
         "STACK_KIB=" + stack_kib_, "LIMIT_KIB=" + std::to_string(std::int64_t{mib} * 1024)});
  }

  // The lowest limit in (lo, hi] MiB under which `input` gets its reply to call 1, where it does not
  // at lo and does at hi.
  int lowest_answering(int lo, int hi, const std::string& input) const {
    while (hi - lo > 1) {
      int mid = lo + (hi - lo) / 2;
      (answered(run(mid, input)) ? hi : lo) = mid;
    }
    return hi;
  }

  static bool answered(const testing::ProcessResult& r) {
    return r.exit_code == 0 && r.out.find(R"({"id":1,)") != std::string::npos;
  }
  // Ended at once with a one-line report of its own and 101.
  static bool reported(const testing::ProcessResult& r) {
    return r.exit_code == 101 && r.out.empty() && !r.err.empty() && r.err.find('\n') == r.err.size() - 1 &&
           r.err.find("terminate called") == std::string::npos;
  }

 private:
  const TempDir& dir_;
  std::string stack_kib_;
};

// From the lowest address-space limit under which the host gets past the dynamic loader up to a
// little above the lowest one under which it answers, MiB by MiB (here, 8 cores, 8 MiB stacks:
// the loader from 39 MiB, the termination watch's thread from 47, the task runtime's threads from
// 111), the host either answers or ends at once with its report and 101; it never aborts.
TEST_F(Headless, UnderAnAddressSpaceLimitTheHostAnswersOrEndsWithItsReason) {
  const LimitedHost host(dir, 8);
  const std::string input = R"({"id":1,"cmd":"load_settings"})"
                            "\n";
  const int answering = host.lowest_answering(1, 64 * 1024, input);
  std::set<std::string> reports;
  int mib = answering + 8;
  for (;; --mib) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    auto r = host.run(mib, input);
    if (mib >= answering) {
      EXPECT_TRUE(LimitedHost::answered(r)) << "exit " << r.exit_code << ", signal " << r.signal << ": " << r.err;
      continue;
    }
    if (LimitedHost::reported(r)) {
      reports.insert(r.err);
      continue;
    }
    // Below the host's own start: the dynamic loader cannot map the libraries.
    EXPECT_EQ(r.exit_code, 127) << "signal " << r.signal << ": " << r.err;
    EXPECT_NE(r.err.find("error while loading shared libraries"), std::string::npos) << r.err;
    break;
  }
  EXPECT_EQ(reports,
            (std::set<std::string>{
                "unable to watch for termination requests: Resource temporarily unavailable (os error 11)\n",
                "unable to create the task runtime's threads: Resource temporarily unavailable (os error 11)\n",
            }))
      << "the loader from " << mib + 1 << " MiB, answers from " << answering << " MiB";
}

// Under the lowest limit under which the host answers, with 64 MiB stacks, no thread is left for
// the reaper of a folder opener: open_folder fails with the system's text without starting the
// opener (nothing would reap it), and the host goes on.
TEST_F(Headless, OpenFolderWithoutRoomForTheOpenersReaperFailsAndTheHostGoesOn) {
  const LimitedHost host(dir, 64);
  const std::string load = R"({"id":1,"cmd":"load_settings"})"
                           "\n";
  const int answering = host.lowest_answering(1, 64 * 1024, load);
  auto r = host.run(answering, R"({"id":1,"cmd":"open_folder","args":{"path":)" + quoted(dir.path()) + "}}\n" +
                                   R"({"id":2,"cmd":"load_settings"})"
                                   "\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(R"x({"id":1,"err":"Resource temporarily unavailable (os error 11)"})x"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(R"({"id":2,"ok":)"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "opened")) << "the opener was started";
}

// SIGKILL gives the host no chance to end its children: FFmpeg dies with it all the same, both the
// one that is converting (and would die at its next write to the host's gone pipes) and the one
// that writes nothing (a probe waiting for a named pipe nobody writes to), while the folder opener
// it started (which may still be starting the file manager) goes on.
TEST_F(Headless, SigkillOfTheHostEndsFFmpegButNotTheFolderOpener) {
  auto clip = testing::make_clip(dir / "long.mp4", {.seconds = 60, .width = 320, .height = 240, .rate = "25"});
  const auto output = (dir / "long.webm").string();
  const auto silent_input = (dir / "never-written.mp4").string();
  ASSERT_EQ(::mkfifo(silent_input.c_str(), 0600), 0);
  // A length of its own, so that the opener of another run of this test is not counted.
  const std::string opener_seconds = "298." + std::to_string(::getpid());
  testing::write_script(dir / "bin" / "xdg-open", "exec sleep " + opener_seconds + " 2>/dev/null");
  testing::ProcessSession host(
      testing::bin_dir() / "vornak-headless",
      {"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
       "XDG_DATA_HOME=" + (dir / "data").string(), "PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
  host.send(R"({"id":1,"cmd":"open_folder","args":{"path":)" + quoted(dir.path()) + "}}\n");
  ASSERT_TRUE(host.wait_for_output(R"({"id":1,"ok":null})", std::chrono::seconds(60))) << host.out();
  host.send(R"({"id":2,"cmd":"get_video_info","args":{"inputPath":)" + json::quote(silent_input) + "}}\n");
  host.send(R"({"id":3,"cmd":"convert_to_webm","args":{"inputPath":)" + quoted(clip) + R"(,"outputPath":)" +
            json::quote(output) +
            R"(,"settings":{"fps":"original","format":"webm"}}})"
            "\n");
  ASSERT_TRUE(host.wait_until(ffmpeg_has_reported, std::chrono::seconds(120))) << host.out();
  ASSERT_EQ(host.out().find(R"({"id":2,)"), std::string::npos) << "the probe ended before the signal";
  ASSERT_EQ(host.out().find(R"({"id":3,)"), std::string::npos) << "the conversion ended before the signal";
  // The probe and the opener start on their own time; a loaded machine may take a while.
  auto running = [](const std::string& argument) {
    for (int i = 0; i < 600 && testing::processes_with_argument(argument).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return testing::processes_with_argument(argument).size();
  };
  ASSERT_EQ(running(output), 1u);
  ASSERT_EQ(running(silent_input), 1u);
  ASSERT_EQ(running(opener_seconds), 1u);

  host.signal(SIGKILL);
  auto result = host.finish(std::chrono::seconds(30));
  EXPECT_EQ(result.signal, SIGKILL);
  for (const auto& argument : {output, silent_input}) {
    SCOPED_TRACE(argument);
    // Generous: only a child left running takes this long to go.
    for (int i = 0; i < 300 && !testing::processes_with_argument(argument).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto left = testing::processes_with_argument(argument);
    EXPECT_TRUE(left.empty()) << "FFmpeg still runs without its host";
    for (int pid : left) ::kill(pid, SIGKILL);
  }
  auto openers = testing::processes_with_argument(opener_seconds);
  EXPECT_EQ(openers.size(), 1u);  // the opener outlives the host
  for (int pid : openers) ::kill(pid, SIGKILL);
}

// The host raises its soft limit of open files to the hard limit as it starts.
TEST_F(Headless, TheOpenFileLimitIsRaisedToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GT(before.rlim_max, 256u);
  rlimit low = before;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);  // what the host inherits
  auto host = std::make_unique<testing::ProcessSession>(
      testing::bin_dir() / "vornak-headless",
      std::vector<std::string>{"HOME=" + dir.path().string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                               "PATH=/usr/bin:/bin"});
  ::setrlimit(RLIMIT_NOFILE, &before);
  host->send(R"({"id":1,"cmd":"load_settings"})"
             "\n");
  ASSERT_TRUE(host->wait_for_output(R"({"id":1,"ok":)", std::chrono::seconds(60))) << host->out();
  auto children = testing::child_processes();
  ASSERT_EQ(children.size(), 1u);
  std::string limits = testing::read_file("/proc/" + std::to_string(children[0]) + "/limits");
  auto line = limits.substr(limits.find("Max open files"));
  line = line.substr(0, line.find('\n'));
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  unsigned long long soft = 0, hard = 0;
  fields >> soft >> hard;
  EXPECT_EQ(soft, before.rlim_max) << line;
  EXPECT_EQ(hard, before.rlim_max) << line;
  EXPECT_EQ(host->finish(std::chrono::seconds(60)).exit_code, 0);
}

}  // namespace
}  // namespace vornak
