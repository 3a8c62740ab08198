"""The shipped program's window from outside: title, size, minimum size, closing; and that the
shipped program carries none of the automation build's test hooks."""

import os
import subprocess
import unittest

from vornak_e2e import (Program, Session, TestHome, Xvfb, bin_dir, children_named, find_windows, geometry, resize,
                        send_wm_delete, wait_until, window_name)


def xdotool(env, *args):
    subprocess.run(["xdotool", *args], env=env, check=True)


def open_file_menu(env, window):
    # The menu bar's first entry sits at the window's top left corner.
    xdotool(env, "mousemove", "--window", str(window), "--sync", "18", "10")
    xdotool(env, "click", "1")


class WindowTest(unittest.TestCase):
    def test_window_opens_at_its_size_keeps_its_minimum_and_closes_with_0(self):
        with Xvfb() as display, TestHome() as home:
            with Program(home.env(display)) as program:
                window = program.wait_window()
                self.assertEqual(window_name(program.env, window), "Vornak")
                wait_until(lambda: program.geometry() == (1200, 900), what="the window at 1200x900")

                resize(program.env, window, 100, 100)
                # The request is answered by GTK's geometry hints: the window stops at its minimum.
                wait_until(lambda: program.geometry() == (350, 500), what="the window at its minimum")
                resize(program.env, window, 800, 640)
                wait_until(lambda: program.geometry() == (800, 640), what="the window resized")

                self.assertEqual(program.close(), 0, program.stderr())
                self.assertEqual(program.stderr().count("Failed"), 0, program.stderr())

    def test_file_menu_shows_about_and_quit_ends_with_0(self):
        with Xvfb() as display, TestHome() as home:
            with Program(home.env(display)) as program:
                env = program.env
                window = program.wait_window()
                wait_until(lambda: program.geometry() == (1200, 900), what="the window")
                # File > About (the first item): GTK's About box of "Vornak".
                open_file_menu(env, window)
                xdotool(env, "key", "Down", "Return")
                about = wait_until(lambda: find_windows(env, "About Vornak"), what="the About box")[0]
                send_wm_delete(env, about)
                wait_until(lambda: not find_windows(env, "About Vornak"), what="the About box closed")
                # File > Quit (the last item).
                open_file_menu(env, window)
                xdotool(env, "key", "Up", "Return")
                self.assertEqual(program.wait(), 0, program.stderr())

    def test_about_box_shows_name_and_version_and_no_image(self):
        # The menu's About information has no icon: the box shows no image at all (GTK's own default
        # would be its broken-image placeholder). The automation build describes the open box.
        with Xvfb() as display, TestHome() as home:
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                window = s.window()
                open_file_menu(s.env, window)
                xdotool(s.env, "key", "Down", "Return")
                about = wait_until(lambda: find_windows(s.env, "About Vornak"), what="the About box")[0]
                boxes = wait_until(lambda: s.test_api("aboutBoxes") or None, what="the About box's description")
                self.assertEqual(len(boxes), 1, boxes)
                self.assertEqual((boxes[0]["name"], boxes[0]["version"]), ("Vornak", "2.0.1"), boxes)
                self.assertEqual(boxes[0]["images"], [], boxes)
                # The box is modal: it goes first, then the window closes with 0.
                send_wm_delete(s.env, about)
                wait_until(lambda: not find_windows(s.env, "About Vornak"), what="the About box closed")
                self.assertEqual(s.close_window(), 0)

    def test_software_rendering_draws_with_one_thread_unless_the_user_says_otherwise(self):
        # Mesa's software renderer reads LP_NUM_THREADS; the program's default reaches its web
        # process, and a value from the user's environment is kept.
        for given, expected in ((None, "1"), ("3", "3")):
            with self.subTest(given=given), Xvfb() as display, TestHome() as home:
                env = home.env(display)
                env.pop("LP_NUM_THREADS", None)
                if given:
                    env["LP_NUM_THREADS"] = given
                with Program(env) as program:
                    program.wait_window()
                    web = wait_until(lambda: children_named(program.proc.pid, ("WebKitWebProces",)),
                                     what="the web process")[0]
                    with open("/proc/%d/environ" % web, "rb") as f:
                        variables = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
                    self.assertEqual(variables.get(b"LP_NUM_THREADS"), expected.encode())
                    self.assertEqual(program.close(), 0, program.stderr())

    def test_without_a_gpu_the_page_is_drawn_without_the_compositor(self):
        # These machines have no GPU. The web view's compositor would draw the whole window with
        # Mesa's software renderer (its thread "llvmpipe-0" in the web process) for every change of
        # the page; the program turns it off there, unless the user's environment asks for it.
        for forced in (False, True):
            with self.subTest(forced=forced), Xvfb() as display, TestHome() as home:
                env = home.env(display)
                if forced:
                    env["WEBKIT_FORCE_COMPOSITING_MODE"] = "1"
                with Session(env) as s:
                    s.wait_for_css(".drop-zone")
                    s.screenshot(os.path.join(home.path, "before.png"))
                    s.script("document.querySelector('.drop-zone').style.borderColor = '#00d4aa'")
                    s.screenshot(os.path.join(home.path, "after.png"))
                    web = wait_until(lambda: children_named(s.program_pid, ("WebKitWebProces",)),
                                     what="the web process")[0]
                    threads = []
                    for task in os.listdir("/proc/%d/task" % web):
                        with open("/proc/%d/task/%s/comm" % (web, task)) as f:
                            threads.append(f.read().strip())
                    self.assertEqual(any(t.startswith("llvmpipe") for t in threads), forced, threads)

    def test_shipped_program_has_no_test_hooks(self):
        with open(os.path.join(bin_dir(), "vornak"), "rb") as f:
            shipped = f.read()
        with open(os.path.join(bin_dir(), "vornak-automation"), "rb") as f:
            automation = f.read()
        for hook in (b"__vornakTest", b"queueDialogAnswer", b"dropPaths", b"vornakTest", b"automation-started",
                     b"is-controlled-by-automation"):
            self.assertNotIn(hook, shipped, hook)
            self.assertIn(hook, automation, hook)


if __name__ == "__main__":
    unittest.main(verbosity=2)
