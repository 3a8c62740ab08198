"""The page and the native side through the real window (WebKitWebDriver on vornak-automation):
the page from the embedded files, page calls, rejections, events, drag-and-drop, many concurrent
calls, and closing the window while a conversion runs."""

import os
import queue
import subprocess
import threading
import time
import unittest

from vornak_e2e import Session, TestHome, Xvfb, alive, bin_dir, children_named, find_windows, wait_until


def make_clip(path, seconds, size="160x120", rate=10):
    subprocess.run([os.path.join(bin_dir(), "ffmpeg"), "-v", "error", "-f", "lavfi", "-i",
                    "testsrc=size=%s:rate=%d" % (size, rate), "-t", str(seconds), "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-y", path], check=True)


class BridgeTest(unittest.TestCase):
    def test_session_page_and_command_round_trip(self):
        with Xvfb() as display, TestHome() as home:
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                self.assertEqual(s.url(), "vornak://localhost/index.html")
                self.assertEqual(s.title(), "Vornak")
                # The page's own module script came from the embedded table and ran.
                scripts = s.script("return Array.from(document.scripts).map(function (e) { return e.src; });")
                self.assertTrue(any(src.startswith("vornak://localhost/assets/main-") for src in scripts), scripts)
                wait_until(lambda: s.script("return document.getElementById('root').childElementCount") > 0,
                           what="the page rendered")

                settings = s.invoke("load_settings")
                self.assertIn("gif", settings["formats"])
                settings["global"]["custom_folder_path"] = "/videos/out"
                self.assertIsNone(s.invoke("save_settings", {"settings": settings}))
                self.assertEqual(s.invoke("load_settings"), settings)
                with open(home.settings_file()) as f:
                    self.assertIn('"custom_folder_path": "/videos/out"', f.read())

                # Rejections reach the page as the plain text.
                r = s.call("convert_to_GIF")
                self.assertEqual(r["error"], "Command convert_to_GIF not found")
                r = s.call("convert_to_webm", {"inputPath": "a", "settings": {"fps": 5, "format": "webm"}})
                self.assertEqual(r["error"], "invalid args `outputPath` for command `convert_to_webm`: "
                                             "command convert_to_webm missing required key outputPath")
                # Plugin calls pass the permission check first.
                self.assertTrue(s.invoke("plugin:fs|exists", {"path": home.path}))
                self.assertEqual(s.invoke("plugin:app|name"), "Vornak")
                self.assertFalse(s.call("plugin:window|set_title", {"value": "changed"})["ok"])
                self.assertEqual(s.title(), "Vornak")
                # The page-side module turns the rejection into a string.
                kind = s.async_script(
                    "window.__vornakPost(JSON.stringify({cmd: 'nope', args: {}}))"
                    ".catch(function (e) { done(e instanceof Error ? e.message : 'not an Error: ' + String(e)); });")
                self.assertEqual(kind, "Command nope not found")

    def test_many_concurrent_calls_settle_and_the_program_stays_up(self):
        # Every reply settles on a runtime worker; the automation build aborts with "released off
        # the main thread" when the last reference to a WebKit reply goes anywhere else. Chains of
        # calls that each wait for the one before leave the main thread idle, ready to run each
        # settled reply at once while the worker still finishes its command.
        with Xvfb() as display, TestHome() as home:
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                s.install_helpers()
                for calls in ("chains", "burst"):
                    answers = s.async_script("""
                      var here = arguments[0], burst = arguments[1] === 'burst', answers = [];
                      function call(i) {
                        return (i % 2 ? window.__e2e.invoke('plugin:fs|exists', { path: here })
                                      : window.__e2e.invoke('load_settings', {}))
                          .then(function (a) { answers[i] = a; });
                      }
                      var all = [];
                      if (burst) {
                        for (var i = 0; i < 600; i++) all.push(call(i));
                      } else {
                        for (var c = 0; c < 6; c++) {
                          all.push((function (c) {
                            var p = Promise.resolve();
                            for (var k = 0; k < 100; k++) (function (i) { p = p.then(function () { return call(i); }); })(c * 100 + k);
                            return p;
                          })(c));
                        }
                      }
                      Promise.all(all).then(function () { done(answers); });""", home.path, calls)
                    self.assertEqual(len(answers), 600, calls)
                    for i, a in enumerate(answers):
                        self.assertTrue(a["ok"], (calls, i, a))
                        self.assertTrue(a["value"] is True if i % 2 else "global" in a["value"], (calls, i, a))
                self.assertTrue(alive(s.program_pid))
                self.assertNotIn("off the main thread", s.driver.output())
                self.assertEqual(s.close_window(), 0)

    def test_progress_events_and_drops_reach_the_page(self):
        with Xvfb() as display, TestHome() as home:
            clip = os.path.join(home.path, "clip.mp4")
            make_clip(clip, 3)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                progress = s.listen("conversion-progress")
                out = os.path.join(home.path, "out.webm")
                result = s.invoke("convert_to_webm", {"inputPath": clip, "outputPath": out,
                                                      "settings": {"fps": "original", "format": "webm"}})
                self.assertTrue(result["success"], result)
                events = s.collected(progress)
                self.assertGreaterEqual(len(events), 2, events)
                self.assertTrue(all(e["event"] == "conversion-progress" for e in events))
                self.assertEqual(events[0]["payload"]["progress"], 0)
                self.assertIn("step", events[0]["payload"])
                self.assertTrue(os.path.getsize(out) > 0)

                handlers = {kind: s.listen("vornak://drag-" + kind) for kind in ("enter", "over", "drop", "leave")}
                paths = [clip, "/tmp/a file #1.mkv"]
                s.test_api("dropPaths", paths)
                wait_until(lambda: s.collected(handlers["drop"]), what="the drop event")
                self.assertEqual(s.collected(handlers["enter"])[0]["payload"]["paths"], paths)
                self.assertIn("position", s.collected(handlers["over"])[0]["payload"])
                self.assertEqual(s.collected(handlers["drop"])[0]["payload"]["paths"], paths)
                self.assertEqual(s.collected(handlers["leave"]), [])
                s.test_api("cancelDrag", paths)
                wait_until(lambda: s.collected(handlers["leave"]), what="the leave event")
                self.assertIsNone(s.collected(handlers["leave"])[0]["payload"])

    def test_a_real_drop_reaches_the_page_and_does_not_navigate(self):
        with Xvfb() as display, TestHome() as home:
            env = home.env(display)
            with Session(env) as s:
                s.wait_for_css("#root")
                handlers = {kind: s.listen("vornak://drag-" + kind) for kind in ("enter", "over", "drop", "leave")}
                paths = [os.path.join(home.path, "a b #1.mp4"), os.path.join(home.path, "vidéo.mkv")]
                source = subprocess.Popen([os.path.join(bin_dir(), "vornak_test_drag_source"), *paths], env=env,
                                          stdout=subprocess.PIPE, text=True)
                said = queue.Queue()
                threading.Thread(target=lambda: [said.put(line.strip()) for line in source.stdout],
                                 daemon=True).start()

                def wait_for_line(line):
                    deadline = time.monotonic() + 30
                    while time.monotonic() < deadline:
                        try:
                            if said.get(timeout=0.5) == line:
                                return True
                        except queue.Empty:
                            pass
                    return False

                try:
                    self.assertTrue(wait_for_line("ready"), "the drag source never came on screen")
                    wait_until(lambda: find_windows(env, "drag source"), what="the drag source")

                    def xdotool(*args):
                        subprocess.run(["xdotool", *args], env=env, check=True)

                    def press_and_drag_to(to_x, step):
                        # The drag begins in the source's answer to the press; the moves wait for it,
                        # which a loaded machine may take a while to give.
                        xdotool("mousemove", "--sync", "1350", "150", "mousedown", "1")
                        self.assertTrue(wait_for_line("drag-begin"), "no drag began on the press")
                        for x in range(1300, to_x - 1, -step):
                            xdotool("mousemove", "--sync", str(x), "400")

                    # Over the window in one jump and back out: enter, over, leave; nothing dropped.
                    # A single motion over the window is enough for the page to learn it is there.
                    press_and_drag_to(900, 400)
                    wait_until(lambda: s.collected(handlers["over"]), 30, what="the over events")
                    xdotool("mousemove", "--sync", "1350", "150")
                    leave = wait_until(lambda: s.collected(handlers["leave"]), 30, what="the leave event")
                    self.assertIsNone(leave[0]["payload"])
                    xdotool("mouseup", "1")
                    self.assertEqual(s.collected(handlers["enter"])[0]["payload"]["paths"], paths)

                    # A drop: enter, over..., drop with the paths; no leave, and the page stays.
                    press_and_drag_to(600, 50)
                    wait_until(lambda: len(s.collected(handlers["enter"])) == 2, 30, what="the second enter")
                    xdotool("mouseup", "1")
                    drop = wait_until(lambda: s.collected(handlers["drop"]), 30, what="the drop event")
                    self.assertEqual(drop[0]["payload"]["paths"], paths)
                    self.assertEqual(drop[0]["payload"]["position"], {"x": 600, "y": 375})  # below the menu bar
                    self.assertEqual(s.collected(handlers["enter"])[1]["payload"]["paths"], paths)
                    self.assertEqual(len(s.collected(handlers["leave"])), 1)
                    self.assertEqual(s.url(), "vornak://localhost/index.html")
                finally:
                    source.kill()
                    source.wait()
                    source.stdout.close()

    def test_closing_the_window_during_a_conversion_ends_with_0_and_stops_ffmpeg(self):
        with Xvfb() as display, TestHome() as home:
            clip = os.path.join(home.path, "long.mp4")
            make_clip(clip, 300, "320x240", 25)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                s.install_helpers()
                # Started, not awaited: VP9 of five minutes outlasts the test.
                s.script("window.__e2e.invoke('convert_to_webm', arguments[0]);",
                         {"inputPath": clip, "outputPath": os.path.join(home.path, "long.webm"),
                          "settings": {"fps": "original", "format": "webm"}})
                ffmpeg = wait_until(lambda: children_named(s.program_pid), what="FFmpeg running")
                self.assertEqual(s.close_window(), 0)
                wait_until(lambda: not any(alive(p) for p in ffmpeg), 30, what="FFmpeg stopped")


if __name__ == "__main__":
    unittest.main(verbosity=2)
