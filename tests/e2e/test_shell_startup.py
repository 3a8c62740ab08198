"""Start-up with the hidden file-logging switch: the log file gets info lines and no debug lines;
a log folder that cannot be made stops the program with 101."""

import os
import resource
import subprocess
import unittest

from vornak_e2e import Program, Session, TestHome, Xvfb, bin_dir

SWITCH_ON = {"global": {"custom_folder_path": "/home/someone/Videos/Out-VoMrK-2"}, "formats": {}}


def make_clip(path, seconds=2):
    subprocess.run([os.path.join(bin_dir(), "ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=size=160x120:rate=10", "-t", str(seconds), "-pix_fmt", "yuv420p", "-y", path],
                   check=True)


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
