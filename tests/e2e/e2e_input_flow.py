"""The input column in the real window: choosing and dropping clips, trimming, converting to every
format, the overwrite dialog and a batch with an unreadable file (automation build, WebDriver,
real FFmpeg)."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vornak_e2e import Session, TestHome, WebDriverError, Xvfb, bin_dir, wait_until  # noqa: E402

FPS = 10
SECONDS = 4
# The main road's clip is longer: half of it keeps the GIF's second pass and VP9 busy for about a
# second or more, long enough for FFmpeg to report progress before the end, so that the bar has
# something to show.
LONG_SECONDS = 30

SETTINGS = {
    "global": {"fps": "original", "width": None, "height": None, "resize_enabled": False,
               "resize_dimension": "width", "format": "gif", "output_location": "project",
               "custom_folder_path": None},
    "formats": {
        "gif": {"max_colors": 256, "use_better_colors": False, "inf_loop": True, "loop_count": 0,
                "matte_alpha": False, "matte_alpha_color": "#ffffff", "compression": "none",
                "open_gif_folder": False, "target_size_enabled": False, "target_size_kb": 1000},
        "webp": {"webp_quality": 80, "webp_lossless": False, "inf_loop": True, "loop_count": 0},
        "webm": {"webm_bitrate": 1000, "webm_max_bitrate": 2000, "webm_bitrate_auto": True},
        "mp4": {"mp4_bitrate": 2000, "mp4_max_bitrate": 4000, "mp4_bitrate_auto": True},
    },
}

# Records what the convert button, the progress bar and the notice show while a request runs. The
# page records it as it happens: the notice closes itself after 10 s, and on a loaded machine the
# test's own polling may come later than that.
WATCH = r"""
window.__seen = { labels: [], widths: [], notices: [] };
if (window.__watch) window.__watch.disconnect();
window.__watch = new MutationObserver(function () {
  var b = document.querySelector('.convert-btn');
  var f = document.querySelector('.progress-fill');
  if (b && window.__seen.labels[window.__seen.labels.length - 1] !== b.textContent) window.__seen.labels.push(b.textContent);
  if (f) window.__seen.widths.push(parseFloat(f.style.width) || 0);
  var n = document.querySelector('.completion-toast');
  if (n && window.__seen.notices[window.__seen.notices.length - 1] !== n.textContent) window.__seen.notices.push(n.textContent);
});
window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
"""


def tool(name):
    local = os.path.join(bin_dir(), name)
    return local if os.path.exists(local) else shutil.which(name)


def make_clip(path, size="640x360", source="testsrc", seconds=SECONDS):
    subprocess.run([tool("ffmpeg"), "-v", "error", "-y", "-f", "lavfi",
                    "-i", "%s=size=%s:rate=%d:duration=%d" % (source, size, FPS, seconds),
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", path], check=True)


def probe(path):
    out = subprocess.run([shutil.which("ffprobe"), "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


class InputFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vornak-clips-")
        cls.clips = {}
        # "three" is Matroska, so that its MP4 output is not the source itself.
        for name, size, source, seconds in (("one.mp4", "640x360", "testsrc", SECONDS),
                                            ("two.mp4", "320x240", "testsrc2", SECONDS),
                                            ("three.mkv", "640x360", "testsrc", LONG_SECONDS),
                                            ("four.mp4", "640x360", "testsrc2", SECONDS)):
            cls.clips[name.split(".")[0]] = os.path.join(cls.dir, name)
            make_clip(os.path.join(cls.dir, name), size, source, seconds)
        cls.bad = os.path.join(cls.dir, "broken.mp4")
        with open(cls.bad, "w") as f:
            f.write("not a video\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    # -- page helpers --
    def label(self, s):
        return s.script("return document.querySelector('.convert-btn').textContent")

    def has_text(self, s, selector, text):
        return text in (s.script(
            "var e = document.querySelector(arguments[0]); return e ? e.textContent : ''", selector) or "")

    def wait_text(self, s, selector, text, what=None):
        return wait_until(lambda: self.has_text(s, selector, text), what=what or "%r in %s" % (text, selector))

    def convert(self, s, notice, bar_moves=False):
        """Presses the button and waits for `notice`. A short clip is converted before FFmpeg's first
        report in the middle, and its last report can come in the same page task as the result, which
        hides the bar; so the bar is checked for movement only where asked (a conversion that lasts)."""
        s.script(WATCH)
        s.click(".convert-btn")
        wait_until(lambda: any(notice in n for n in s.script("return window.__seen.notices")),
                   what="the notice %r" % notice)
        wait_until(lambda: self.label(s).startswith("Make "), what="the button back to idle")
        seen = s.script("return window.__seen")
        self.assertTrue(any(l.startswith("Converting...") for l in seen["labels"]), seen["labels"])
        self.assertTrue(seen["widths"], "the progress bar never showed")
        if bar_moves:
            self.assertTrue(any(w > 0 for w in seen["widths"]), seen["widths"])
        # The notice slides in over .3 s; press Close once it stands. It closes itself after 10 s,
        # which on a loaded machine can come first.
        state = wait_until(lambda: s.script(
            "if (!document.querySelector('.completion-toast')) return 'gone';"
            "var l = document.querySelector('.toast-layer.show');"
            "return l && getComputedStyle(l).opacity === '1' ? 'standing' : null"), what="the notice in place")
        if state == "standing":
            try:
                s.click(".toast-close")
            except WebDriverError:
                pass  # gone in the meantime
        wait_until(lambda: not s.script("return !!document.querySelector('.completion-toast')"),
                   what="the notice closed")

    def drag_end_to_half(self, s):
        grabber = s.wait_for_css(".end-grabber")
        bar = s.script("var r = document.querySelector('.seekable').getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height];")
        x, y = int(bar[0] + bar[2] / 2), int(bar[1] + bar[3] / 2)
        s.cmd("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [
                {"type": "pointerMove", "duration": 0, "origin": {"element-6066-11e4-a52e-4f735466cecf": grabber},
                 "x": 0, "y": 0},
                {"type": "pointerDown", "button": 0},
                {"type": "pointerMove", "duration": 200, "origin": "viewport", "x": x, "y": y},
                {"type": "pointerUp", "button": 0},
            ]}]})
        s.cmd("DELETE", "/actions")

    def list_texts(self, s):
        return wait_until(lambda: (lambda t: t if len(t) == 2 and all("×" in x[7:-1] for x in t) else None)(
            s.script("return [...document.querySelectorAll('.video-list-item')].map(e => e.textContent)")),
            what="both entries with their information")

    def test_two_clips_chosen_in_the_dialog(self):
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SETTINGS)
            with Session(home.env(display)) as s:
                s.wait_for_css(".drop-zone")
                s.test_api("queueDialogAnswer", [self.clips["one"], self.clips["two"]])
                s.click(".drop-zone")
                # A dialog that fails shows in the log at once; no need to wait out the timeout.
                wait_until(lambda: "File selection failed" in s.driver.output() or s.script(
                    "return !!document.querySelector('.video-batch-container')"), what="the chosen clips")
                self.assertNotIn("File selection failed", s.driver.output())
                self.assertEqual(self.list_texts(s), [
                    "one.mp4Start: 00:00.00, End: 00:04.00, Length: 00:04.00, 640×360×",
                    "two.mp4Start: 00:00.00, End: 00:04.00, Length: 00:04.00, 320×240×"])

    def test_the_main_road(self):
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SETTINGS)
            with Session(home.env(display)) as s:
                s.wait_for_css(".drop-zone")

                # 1. Two clips (dropped here; the dialog has its own test above).
                s.drop([self.clips["one"], self.clips["two"]], lambda: self.has_text(
                    s, ".video-batch-container", "Selected 2 files"), what="'Selected 2 files'")
                self.assertEqual(len(self.list_texts(s)), 2)

                # 2. A drop of one clip replaces them; its preview loads; the end grabber to half.
                s.test_api("dropPaths", [self.clips["three"]])
                self.wait_text(s, ".video-player-container", "640×360, 00:30.00")
                self.drag_end_to_half(s)
                # About half: the grabber's centre lands within a pixel or two of the bar's.
                wait_until(lambda: re.search(r"End: 00:1[45]\.", s.text(".video-title")), what="the end near 00:15")

                # 3. Make GIF: about half the clip's frames.
                gif = os.path.join(self.dir, "three.gif")
                self.convert(s, "GIF conversion completed successfully!", bar_moves=True)
                frames = int(probe(gif)["nb_read_frames"])
                self.assertTrue(FPS * LONG_SECONDS * 0.35 <= frames <= FPS * LONG_SECONDS * 0.65, frames)

                # 4. Again: the dialog asks; "No" converts nothing and leaves the file as it was.
                before = os.stat(gif).st_mtime_ns, os.path.getsize(gif)
                s.click(".convert-btn")
                self.wait_text(s, ".conflict-dialog", "1 of 1 conflicts")
                self.assertIn('File "three.gif" already exists.', s.text(".conflict-message"))
                s.click(".conflict-no")
                wait_until(lambda: self.label(s) == "Make GIF", what="idle after No")
                self.assertEqual((os.stat(gif).st_mtime_ns, os.path.getsize(gif)), before)

                # 5. WebP, WebM and MP4.
                for tab, ext, codec in (("WEBP", "webp", "webp"), ("WEBM", "webm", "vp9"), ("MP4", "mp4", "h264")):
                    s.script("[...document.querySelectorAll('.tab')].find(t => t.textContent === arguments[0]).click()", tab)
                    wait_until(lambda: self.label(s) == "Make " + tab, what="the %s tab" % tab)
                    out = os.path.join(self.dir, "three." + ext)
                    self.convert(s, "%s conversion completed successfully!" % tab, bar_moves=codec == "vp9")
                    info = probe(out)
                    self.assertEqual(info["codec_name"], codec)
                    if codec != "webp":  # FFmpeg's WebP decoder does not read animated files' size
                        self.assertEqual((info["width"], info["height"]), (640, 360))
                        # Trimmed to about half as well.
                        frames = int(info["nb_read_frames"])
                        self.assertTrue(FPS * LONG_SECONDS * 0.35 <= frames <= FPS * LONG_SECONDS * 0.65, frames)


                # 6. One unreadable file and one good one.
                s.script("[...document.querySelectorAll('.tab')].find(t => t.textContent === 'GIF').click()")
                wait_until(lambda: self.label(s) == "Make GIF", what="the GIF tab")
                s.test_api("dropPaths", [self.bad, self.clips["four"]])
                self.wait_text(s, ".video-batch-container", "Selected 2 files")
                self.convert(s, "GIF batch conversion completed with 1 errors.")
                self.assertTrue(os.path.exists(os.path.join(self.dir, "four.gif")))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "broken.gif")))
                wait_until(lambda: "Error processing broken.mp4: " in s.driver.output(),
                           what="the error line in the log")
                self.wait_text(s, ".convert-status", "Converted 1/2 files successfully. 1 failed.")


if __name__ == "__main__":
    unittest.main()
