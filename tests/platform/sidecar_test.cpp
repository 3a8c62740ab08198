/*
 * Tests SidecarCommand and spawn_detached. Commands are built with arg and args, then either
 * spawned into a ChildEvents stream or run to completion with output(). The stream's next() yields
 * stdout_line and stderr_line events and finally a terminated event. Coroutines run on a Runtime
 * and are driven through run_sync or co_spawn with a future. The cases cover line splitting,
 * unchanged bytes, exit codes and signals, start failures, standard input, argument passing, the
 * descriptors and signal state a child inherits, reaping, and the start-up failures of
 * spawn_detached.
 */
#include "platform/sidecar.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "support/test_support.hpp"

namespace vornak {
namespace {

using testing::run_sync;
using testing::TempDir;
using Kind = CommandEvent::Kind;

// Holds the events in arrival order; pid stays -1 when the spawn fails.
struct Collected {
  std::vector<CommandEvent> events;
  pid_t pid = -1;
};

// Spawns cmd and calls next() until it yields nothing, keeping every event. If the spawn fails, it
// records a test failure and returns the empty Collected.
Task<Collected> collect(SidecarCommand cmd) {
  Collected c;
  auto child = cmd.spawn();
  EXPECT_TRUE(child) << child.error();
  if (!child) co_return c;
  c.pid = child->pid();
  while (auto e = co_await child->next()) c.events.push_back(std::move(*e));
  co_return c;
}

// Collects the data of one kind of event, in order, for comparison with an expected list of lines.
std::vector<std::string> lines_of(const Collected& c, Kind kind) {
  std::vector<std::string> out;
  for (const auto& e : c.events)
    if (e.kind == kind) out.push_back(e.data);
  return out;
}

// Each test gets its own two-thread Runtime; sh wraps a script as /bin/sh -c with that runtime's
// executor.
class Sidecar : public ::testing::Test {
 protected:
  SidecarCommand sh(std::string script) { return SidecarCommand("/bin/sh", rt.executor()).arg("-c").arg(script); }
  Runtime rt{2};
};

// Each line keeps its ending byte. In "c\r\n" the line ends at '\r' and the '\n' after it gives no
// line of its own. A last fragment with no ending, such as "d" or "e2", is still delivered, and
// exit code 3 arrives in the last event.
TEST_F(Sidecar, LinesSplitAtLineFeedAndCarriageReturnAndTerminationComesLast) {
  auto c = run_sync(rt.executor(), collect(sh(R"(printf 'a\nb\rc\r\nd'; printf 'e1\ne2' >&2; exit 3)")));
  EXPECT_EQ(lines_of(c, Kind::stdout_line), (std::vector<std::string>{"a\n", "b\r", "c\r", "d"}));
  EXPECT_EQ(lines_of(c, Kind::stderr_line), (std::vector<std::string>{"e1\n", "e2"}));
  ASSERT_FALSE(c.events.empty());
  EXPECT_EQ(c.events.back().kind, Kind::terminated);
  EXPECT_EQ(c.events.back().code, 3);
}

// output() ends every line with a single '\n', whatever the line ended with, so "a\r\nb\rc"
// becomes "a\nb\nc\n".
TEST_F(Sidecar, CollectedOutputHasOneLineFeedPerLine) {
  auto out = run_sync(rt.executor(), sh(R"(printf 'a\r\nb\rc'; printf 'frame=1\rframe=2\r' >&2)").output());
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->stdout_bytes, "a\nb\nc\n");
  EXPECT_EQ(out->stderr_bytes, "frame=1\nframe=2\n");
  EXPECT_EQ(out->code, 0);
}

// 20000 short stderr lines check that none is dropped, split or reordered across reads.
TEST_F(Sidecar, ManyLinesArriveWholeAndInOrder) {
  auto c = run_sync(rt.executor(), collect(sh("i=0; while [ $i -lt 20000 ]; do echo line$i >&2; i=$((i+1)); done")));
  auto lines = lines_of(c, Kind::stderr_line);
  ASSERT_EQ(lines.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line" + std::to_string(i) + "\n");
}

// The octal escapes are bytes 0xFF and 0xFE, which are not valid UTF-8; they come through
// untouched.
TEST_F(Sidecar, BytesArePassedOnUnchanged) {
  auto c = run_sync(rt.executor(), collect(sh(R"(printf 'bad \377\376 bytes\n' >&2)")));
  EXPECT_EQ(lines_of(c, Kind::stderr_line), (std::vector<std::string>{"bad \xFF\xFE bytes\n"}));
}

// The shell kills itself with signal 9, so the terminated event carries that signal and no exit
// code.
TEST_F(Sidecar, ASignalEndsWithoutAnExitCode) {
  auto c = run_sync(rt.executor(), collect(sh("kill -9 $$")));
  ASSERT_FALSE(c.events.empty());
  EXPECT_EQ(c.events.back().kind, Kind::terminated);
  EXPECT_FALSE(c.events.back().code.has_value());
  EXPECT_EQ(c.events.back().signal, 9);
}

// Both spawn and output report the failure. spawn's text is the system message followed by its
// error number in parentheses.
TEST_F(Sidecar, AMissingProgramFailsToStart) {
  auto child = SidecarCommand("/nonexistent/ffmpeg", rt.executor()).spawn();
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "No such file or directory (os error 2)");
  auto out = run_sync(rt.executor(), SidecarCommand("/nonexistent/ffmpeg", rt.executor()).output());
  EXPECT_FALSE(out);
}

// A child that reads its standard input finds it empty at once: nothing is ever written to it, so
// it must not be a pipe that stays open. The real optimiser reading its GIF from "-" gives up on
// an empty file.
TEST_F(Sidecar, AChildThatReadsItsStandardInputFindsItEmpty) {
  struct Case {
    SidecarCommand command;
    std::optional<int> code;
    std::string stdout_bytes, stderr_bytes;
  };
  // cat sees end of input and exits 0, read fails with status 1, and shrinkle reading "-" reports
  // an empty file and exits 1.
  const Case cases[] = {
      {SidecarCommand("/bin/cat", rt.executor()), 0, "", ""},
      {sh("read line; echo \"read: $?\""), 0, "read: 1\n", ""},
      {SidecarCommand(testing::bin_dir() / "shrinkle", rt.executor()).arg("-O3").arg("-"), 1, "",
       "shrinkle:<stdin>: empty file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.program().string());
    // co_spawn with a future is used instead of run_sync, so a child left waiting shows up as a
    // timeout rather than blocking the test.
    auto done = asio::co_spawn(rt.executor(), c.command.output(), asio::use_future);
    // Generous: only a child left waiting for input takes this long.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the child still waits for input";
    auto out = done.get();
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->code, c.code);
    EXPECT_EQ(out->stdout_bytes, c.stdout_bytes);
    EXPECT_EQ(out->stderr_bytes, c.stderr_bytes);
  }
}

// printf repeats its format for each argument. Spaces, "$HOME", "*" and quotes reach it
// unexpanded, and the empty argument gives an empty field ("||").
TEST_F(Sidecar, ArgumentsArriveOneByOneWithoutAShell) {
  const std::vector<std::string> args = {"a b", "$HOME", "*", "\xC3\xA9t\xC3\xA9 \"q\"", ""};
  auto out = run_sync(rt.executor(), SidecarCommand("/usr/bin/printf", rt.executor()).arg("%s|").args(args).output());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "a b|$HOME|*|\xC3\xA9t\xC3\xA9 \"q\"||\n");
}

// /proc/$$/fd lists the shell's own descriptors. Anything beyond 0, 1 and 2, including the one
// opened here, fails the comparison.
TEST_F(Sidecar, NoDescriptorOfOursReachesTheChild) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 3);
  auto out = run_sync(rt.executor(), sh("ls /proc/$$/fd").output());
  ::close(leaky);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "0\n1\n2\n");
}

// Whatever the starting thread blocks and the program ignores or handles, a child (a sidecar or a
// detached opener) starts with no signal blocked or ignored.
TEST_F(Sidecar, EverySignalStartsAtItsDefaultInTheChild) {
  // The child prints its blocked and ignored signal masks from /proc to stderr.
  const std::vector<std::string> script = {"-c", "exec grep -E '^Sig(Blk|Ign)' /proc/self/status >&2"};
  const std::string expected = "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";
  // SIGXFSZ and SIGPIPE are ignored, SIGUSR1 is handled, and SIGUSR2 and SIGTERM are blocked on
  // this thread. Both children start before any of this is undone.
  struct sigaction ignore {
  }, handle{}, old_xfsz{}, old_pipe{}, old_usr1{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  ::sigaction(SIGXFSZ, &ignore, &old_xfsz);
  ::sigaction(SIGPIPE, &ignore, &old_pipe);
  ::sigaction(SIGUSR1, &handle, &old_usr1);
  sigset_t blocked, old_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  sigaddset(&blocked, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &old_mask);

  // Spawned while this thread's mask and dispositions are altered, so a clean result shows the
  // spawn resets them.
  auto sidecar = SidecarCommand("/bin/sh", rt.executor()).args(script).spawn();  // started on this thread
  std::promise<std::string> detached_err;
  // The callback receives the detached child's collected stderr when it ends.
  auto detached = spawn_detached("/bin/sh", script, rt.executor(),
                                 [&](const DetachedEnd& end) { detached_err.set_value(end.stderr_bytes); });

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGXFSZ, &old_xfsz, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR1, &old_usr1, nullptr);
  ASSERT_TRUE(sidecar) << sidecar.error();
  ASSERT_TRUE(detached) << detached.error();
  // Concatenates the sidecar's stderr data until its stream ends.
  auto read_err = [](ChildEvents child) -> Task<std::string> {
    std::string err;
    while (auto e = co_await child.next())
      if (e->kind == Kind::stderr_line) err += e->data;
    co_return err;
  };
  EXPECT_EQ(run_sync(rt.executor(), read_err(std::move(*sidecar))), expected);
  auto from_detached = detached_err.get_future();
  ASSERT_EQ(from_detached.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(from_detached.get(), expected);
}

// kill(pid, 0) still succeeds for a zombie, so it fails only once the child has been reaped. The
// loop waits up to 200 × 20 ms, which is 4 s.
TEST_F(Sidecar, TheChildIsReapedAlsoWhenNobodyReadsItsEvents) {
  pid_t pid = -1;
  {
    // The ChildEvents is destroyed at the end of this block without its events ever being read.
    auto child = sh("echo gone; sleep 0.2").spawn();
    ASSERT_TRUE(child);
    pid = child->pid();
  }  // the event stream is dropped unread
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " still exists (unreaped?)";
}

// Once terminated has been read, waitpid reports ECHILD: the child was already reaped.
TEST_F(Sidecar, ReadChildrenAreReapedAtTermination) {
  auto c = run_sync(rt.executor(), collect(sh("exit 0")));
  EXPECT_EQ(::waitpid(c.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// A task that waits for a child holds no thread: on a one-thread runtime, a second child can still
// be started and watched while the first waits for it.
TEST(SidecarRuntime, WaitingForAChildBlocksNoThread) {
  // One thread only. The maker is spawned by a coroutine that needs this same thread while the
  // waiter's loop is suspended, so a thread blocked in next() would never create the flag.
  Runtime rt(1);
  TempDir dir;
  auto flag = (dir / "flag").string();
  auto waiter = SidecarCommand("/bin/sh", rt.executor())
                    .arg("-c")
                    .arg("while [ ! -e '" + flag + "' ]; do sleep 0.02; done; echo done");
  auto maker = SidecarCommand("/bin/sh", rt.executor()).arg("-c").arg("touch '" + flag + "'");
  auto both = [&]() -> Task<std::string> {
    auto first = waiter.spawn();
    std::string seen;
    asio::co_spawn(rt.executor(), maker.output(), asio::detached);
    while (auto e = co_await first->next())
      if (e->kind == Kind::stdout_line) seen += e->data;
    co_return seen;
  };
  EXPECT_EQ(run_sync(rt.executor(), both()), "done\n");
}

// spawn_detached returns at once, and the marker appears once the child has run. An unknown
// program name fails with the error-2 text.
TEST(SpawnDetached, StartsWithoutWaitingAndReaps) {
  Runtime rt(2);
  TempDir dir;
  auto marker = dir / "ran";
  ASSERT_TRUE(spawn_detached("sh", {"-c", "touch '" + marker.string() + "'"}, rt.executor()));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(marker));
  auto missing = spawn_detached("vornak-no-such-program", {"x"}, rt.executor());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// Without a thread for its reaper the program is not started (nothing would reap it): the call
// fails with the system's text, for a program whose end is watched and for one whose end is not.
TEST(SpawnDetached, WithoutRoomForTheReaperStartsNothingAndFails) {
  // Both forms of spawn_detached are tried: with an end callback and without one.
  Runtime rt(1);
  TempDir dir;
  auto marker = dir / "ran";
  const std::vector<std::string> args = {"-c", "touch '" + marker.string() + "'"};
  bool ended = false;
  for (bool watched : {false, true}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    auto before = testing::child_processes();
    Result<void> started;
    {
      // Inside this scope thread creation fails, and spawn_detached returns the error-11 text
      // instead of starting sh.
      testing::NoRoomForThreads no_room;
      started = watched ? spawn_detached("sh", args, rt.executor(), [&](const DetachedEnd&) { ended = true; })
                        : spawn_detached("sh", args, rt.executor());
    }
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Resource temporarily unavailable (os error 11)");
    // Every child present now already existed before the call, so no process was started.
    for (int pid : testing::child_processes())
      EXPECT_NE(std::find(before.begin(), before.end(), pid), before.end()) << "started " << pid;
  }
  // The end callback never ran and the marker was never made.
  EXPECT_FALSE(ended);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace vornak
