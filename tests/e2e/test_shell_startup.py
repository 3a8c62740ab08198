"""Start-up with the hidden file-logging switch: the log file gets info lines and no debug lines;
a log folder that cannot be made stops the program with 101. Under an address-space limit start-up
either reaches the display or ends with a report and 101, never with an abort."""

import os
import resource
import signal
import subprocess
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from vornak_e2e import TIMEOUT, Program, Session, TestHome, Xvfb, bin_dir, find_windows

SWITCH_ON = {"global": {"custom_folder_path": "/home/someone/Videos/Out-VoMrK-2"}, "formats": {}}


def make_clip(path, seconds=2):
    subprocess.run([os.path.join(bin_dir(), "ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=size=160x120:rate=10", "-t", str(seconds), "-pix_fmt", "yuv420p", "-y", path],
                   check=True)


MiB = 1 << 20
RUNTIME_REPORT = "unable to create the task runtime's threads: "


def start_limited(env, address_space, stack):
    """Starts the program under an address-space limit (bytes) with a stack limit (bytes, which is
    also every thread's stack). Gives "window" once its window is on the display, else its exit
    code (negative: the signal) and standard error."""
    limits = ["prlimit", "--stack=%d:" % stack, "--as=%d:" % address_space]
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(limits + [os.path.join(bin_dir(), "vornak")], env=env, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + TIMEOUT
        try:
            while proc.poll() is None and time.monotonic() < deadline:
                if find_windows(env, "Vornak", proc.pid):
                    return "window"
                time.sleep(0.05)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)  # the web process with it
                proc.wait()
        err.seek(0)
        return proc.returncode, err.read().decode(errors="replace")


class LimitedStarts:
    """Starts of the program under address-space limits given in MiB, several at a time, each limit
    once; .outcomes maps each limit tried to its outcome (see start_limited)."""

    def __init__(self, env, stack, at_once=4):
        self.env = env
        self.stack = stack
        self.at_once = at_once
        self.outcomes = {}

    def run(self, limits):
        new = sorted(set(limits) - set(self.outcomes))
        with ThreadPoolExecutor(self.at_once) as pool:
            for mib, outcome in zip(new, pool.map(lambda mib: start_limited(self.env, mib * MiB, self.stack), new)):
                self.outcomes[mib] = outcome
        return [self.outcomes[mib] for mib in limits]

    def lowest(self, predicate, lo, hi):
        """The lowest limit in (lo, hi] whose outcome meets the predicate, where lo's does not and
        hi's does: a search that tries at_once - 1 limits at a time."""
        while hi - lo > 1:
            points = sorted({lo + (hi - lo) * i // self.at_once for i in range(1, self.at_once)} - {lo, hi})
            below = lo
            for mib, outcome in zip(points, self.run(points)):
                if predicate(outcome):
                    hi = mib
                    break
                below = mib
            lo = below
        return hi


class StartupTest(unittest.TestCase):
    def test_log_folder_that_cannot_be_made_exits_101(self):
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SWITCH_ON)
            blocker = os.path.join(home.path, "not-a-folder")
            with open(blocker, "w") as f:
                f.write("a file where the data folder should be")
            with Program(home.env(display, XDG_DATA_HOME=blocker)) as program:
                self.assertEqual(program.wait(), 101)
                self.assertIn("error while running the application: failed to initialize plugin `log`",
                              program.stderr())

    def test_without_a_display_the_window_cannot_be_made(self):
        with TestHome() as home:
            env = home.env(":0")
            env.pop("DISPLAY")
            with Program(env) as program:
                self.assertEqual(program.wait(), 101)
                self.assertTrue(program.stderr().startswith("Failed to setup app: "), program.stderr())

    def test_threads_that_cannot_be_made_exit_101(self):
        # Every thread takes the stack limit as its stack: with 4 GiB stacks under a 7 GiB
        # address-space limit the first worker thread of the task runtime fits and the second cannot
        # be made. The task runtime is made before the window, so no display is needed.
        def limits():
            resource.setrlimit(resource.RLIMIT_STACK, (4 << 30, resource.RLIM_INFINITY))
            resource.setrlimit(resource.RLIMIT_AS, (7 << 30, resource.RLIM_INFINITY))

        with TestHome() as home:
            env = home.env(":0")
            env.pop("DISPLAY")
            done = subprocess.run([os.path.join(bin_dir(), "vornak")], env=env, preexec_fn=limits,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 101, done.stderr)
            self.assertEqual(done.stderr, "unable to create the task runtime's threads: "
                                          "Resource temporarily unavailable (os error 11)\n")

    def test_address_space_limits_end_in_a_report_or_the_window(self):
        # Every thread takes the stack limit (8 MiB) as its stack. Here (8 cores) the program gets
        # past the dynamic loader and the web engine's own start from 428 MiB; the task runtime's
        # threads fit from 491 MiB, the local-file server's thread 8 MiB above, and the window from
        # about 5.9 GiB (the web view's engine reserves over 5 GiB when it starts). The runtime's
        # threads are found in steps of 16 MiB (they take two stacks at least), the boundaries by
        # search; the bands around them are tried MiB by MiB, the stretch between in coarse steps.
        self.maxDiff = None
        with Xvfb() as display, TestHome() as home:
            starts = LimitedStarts(home.env(display), 8 * MiB)

            def runtime_failed(outcome):
                return outcome != "window" and RUNTIME_REPORT in outcome[1]

            self.assertEqual(starts.run([16 << 10]), ["window"])
            failing = None
            for batch in range(64, 4096, 16 * starts.at_once):
                limits = list(range(batch, batch + 16 * starts.at_once, 16))
                failing = next((mib for mib, o in zip(limits, starts.run(limits)) if runtime_failed(o)), None)
                if failing:
                    break
            self.assertIsNotNone(failing, "the runtime's threads never failed")
            shown = starts.lowest(lambda o: o == "window", failing, 16 << 10)
            runtime = starts.lowest(lambda o: not runtime_failed(o), failing, shown)
            starts.run(list(range(runtime - 2, runtime + 8 + 5)) + list(range(runtime + 8 + 5, shown - 4, 512)) +
                       list(range(shown - 4, shown + 2)))

        # From where the runtime's threads fail: below, the loader and the web engine's own start
        # (before the program's) fail as they do.
        tried = {mib: o for mib, o in starts.outcomes.items() if mib >= failing and o != "window"}
        wrong = ["%d MiB: exit %s: %s" % (mib, o[0], o[1].strip()[-300:]) for mib, o in sorted(tried.items())
                 if not (o[0] == 101 and o[1].endswith("\n") and "terminate called" not in o[1])]
        self.assertEqual(wrong, [], "the runtime's threads from %d MiB, the window from %d MiB" % (runtime, shown))
        for expected in (RUNTIME_REPORT, "error while running the application: the local-file server could not start: ",
                         "Failed to setup app: "):
            self.assertTrue(any(o[1].startswith(expected) for o in tried.values()), expected)

    def test_same_folder_without_the_switch_starts(self):
        with Xvfb() as display, TestHome() as home:
            home.write_settings({"global": {"custom_folder_path": "/home/someone/Videos"}, "formats": {}})
            blocker = os.path.join(home.path, "not-a-folder")
            with open(blocker, "w") as f:
                f.write("x")
            with Program(home.env(display, XDG_DATA_HOME=blocker)) as program:
                program.wait_window()
                self.assertEqual(program.close(), 0, program.stderr())

    def test_switch_on_writes_info_lines_and_no_debug_lines(self):
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SWITCH_ON)
            clip = os.path.join(home.path, "clip.mp4")
            make_clip(clip)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                result = s.invoke("convert_to_gif", {"inputPath": clip, "outputPath": os.path.join(home.path, "o.gif"),
                                                     "settings": {"fps": 5, "format": "gif"}})
                self.assertTrue(result["success"])
                self.assertEqual(s.close_window(), 0)
            with open(home.log_file()) as f:
                log = f.read()
            self.assertIn("[vornak::converter][INFO]", log)
            # The probe's metadata lines are debug lines: filtered out.
            self.assertNotIn("[DEBUG]", log)
            self.assertNotIn("Final metadata values", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
