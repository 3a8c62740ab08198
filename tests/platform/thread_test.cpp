/*
 * Tests the Thread wrapper, run_on_big_stack_thread, and the thread-making paths of Runtime and
 * TerminationWatch. Thread::start returns a Result holding a named thread that runs the work, and
 * the tests check its join, detach and destruction. Failures are forced either with a stack too
 * large to map or inside a NoRoomForThreads scope. In each case the maker must report the system's
 * text, leave the work unrun, and leave SIGTERM unblocked on the calling thread.
 */
#include "platform/thread.hpp"

#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/signals.hpp"
#include "support/test_support.hpp"

namespace vornak {
namespace {

// The failure text for errno 11, with the "(os error N)" suffix that Thread::start and the makers
// use.
constexpr const char* no_thread_text = "Resource temporarily unavailable (os error 11)";
// More than a process's whole address space.
constexpr std::size_t unmappable_stack = std::size_t{1} << 48;

// 16 bytes is the Linux limit for a thread name, terminator included.
std::string own_thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, RunsItsWorkOnANamedThreadOfItsOwnUntilJoined) {
  std::string name;
  std::thread::id ran_on;
  auto thread = Thread::start("vornak-test", [&] {
    name = own_thread_name();
    ran_on = std::this_thread::get_id();
  });
  ASSERT_TRUE(thread) << thread.error();
  ASSERT_TRUE(thread->joinable());
  thread->join();
  EXPECT_FALSE(thread->joinable());
  EXPECT_EQ(name, "vornak-test");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// The first thread is destroyed without a join, yet done is already 1, so destruction waits for
// the work. The detached thread runs on its own, and the test spins until it has finished.
TEST(Thread, IsWaitedForWhenItGoesAndRunsOnByItselfWhenDetached) {
  std::atomic<int> done{0};
  {
    auto thread = Thread::start("vornak-test", [&] { ++done; });
    ASSERT_TRUE(thread) << thread.error();
  }
  EXPECT_EQ(done, 1);
  std::atomic<bool> go{false};
  auto thread = Thread::start("vornak-test", [&] {
    while (!go) std::this_thread::yield();
    ++done;
  });
  ASSERT_TRUE(thread) << thread.error();
  thread->detach();
  EXPECT_FALSE(thread->joinable());
  go = true;
  while (done != 2) std::this_thread::yield();
}

// A thread that cannot be made is an error with the system's text, and its work never runs: whether
// its own stack or the default one does not fit.
TEST(Thread, ThatCannotBeMadeIsAnErrorAndItsWorkDoesNotRun) {
  bool ran = false;
  auto huge = Thread::start(
      "vornak-test", [&] { ran = true; }, unmappable_stack);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), no_thread_text);
  // Starts as an error so the variable exists outside the scope of no_room.
  Result<Thread> by_default = fail("not tried");
  {
    testing::NoRoomForThreads no_room;
    by_default = Thread::start("vornak-test", [&] { ran = true; });
  }
  ASSERT_FALSE(by_default);
  EXPECT_EQ(by_default.error(), no_thread_text);
  // This text has no "(os error 11)" suffix, unlike Thread::start's.
  auto big = run_on_big_stack_thread("vornak-test", unmappable_stack, [&] { ran = true; });
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "Resource temporarily unavailable");
  EXPECT_FALSE(ran);
}

// With an 8 MiB stack, the exception thrown on the big-stack thread comes out of the call on the
// caller's thread.
TEST(Thread, BigStackThreadsHandTheirExceptionsBack) {
  EXPECT_THROW((void)run_on_big_stack_thread("vornak-test", std::size_t{8} << 20,
                                             [] { throw std::runtime_error("out of something"); }),
               std::runtime_error);
}

// Reads the calling thread's mask by passing a null new set, and reports whether SIGTERM is in it.
bool termination_requests_blocked() {
  sigset_t now;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGTERM) == 1;
}

// Each part of the program that makes threads says so when it cannot, and leaves nothing behind.
TEST(Thread, EveryMakerOfThreadsReportsThatItCannotMakeThem) {
  // Checked before and after each failed maker, so a maker that blocks SIGTERM while it creates
  // threads must also unblock it when creation fails.
  ASSERT_FALSE(termination_requests_blocked());
  struct Case {
    const char* maker;
    std::function<Result<void>()> start;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"task runtime",
       [] {
         auto r = Runtime::start(2);
         return r ? Result<void>() : std::move(r).take_error();
       },
       std::string("unable to create the task runtime's threads: ") + no_thread_text},
      {"termination watch",
       [] {
         // Unlike Runtime::start, which prefixes its text, TerminationWatch reports the bare text.
         auto r = TerminationWatch::start([](int) {});
         return r ? Result<void>() : std::move(r).take_error();
       },
       no_thread_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maker);
    Result<void> started;
    {
      testing::NoRoomForThreads no_room;
      started = c.start();
    }
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), c.error);
    EXPECT_FALSE(termination_requests_blocked());
  }
  // The Runtime constructor throws runtime_error with the same text that Runtime::start returns as
  // its error.
  testing::NoRoomForThreads no_room;
  try {
    Runtime runtime(2);
    ADD_FAILURE() << "a runtime without threads";
  } catch (const std::runtime_error& ex) {
    EXPECT_EQ(ex.what(), std::string("unable to create the task runtime's threads: ") + no_thread_text);
  }
}

}  // namespace
}  // namespace vornak
