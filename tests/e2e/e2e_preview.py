"""The video preview in the real window: every accepted container previews, a fragmented MP4 keeps
its whole length in the trimmer and in the converted GIF, the range shows before the program's probe
answers and then takes its length, and a clip played to its end goes back to its start (automation
build, WebDriver, real FFmpeg and the web view's own GStreamer)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vornak_e2e import PageError, Session, TestHome, Xvfb, wait_until  # noqa: E402
from e2e_input_flow import SETTINGS, probe, tool  # noqa: E402

# Each accepted extension with a video codec that container takes; FLV and WMV also with the
# codec of their own family.
CONTAINERS = (
    ("mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
    ("avi", ["-c:v", "mpeg4"]),
    ("mov", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
    ("mkv", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
    ("webm", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"]),
    ("flv", ["-c:v", "libx264", "-pix_fmt", "yuv420p"]),
    ("flv", ["-c:v", "flv"]),
    ("wmv", ["-c:v", "wmv2"]),
)

# What the page's video element knows once it has loaded a clip (or failed to).
MEDIA = r"""
var v = document.querySelector('video');
if (!v) return null;
return { ready: v.readyState, duration: v.duration, width: v.videoWidth, height: v.videoHeight,
         error: v.error ? v.error.code + ' ' + (v.error.message || '') : null,
         paused: v.paused, time: v.currentTime, src: (document.querySelector('source') || {}).src || '' };
"""


# Records the video element's playing, pause and ended events.
RECORD = r"""
window.__played = [];
var v = document.querySelector('video');
['playing', 'pause', 'ended'].forEach(function (k) { v.addEventListener(k, function () { window.__played.push(k); }); });
"""


# Holds the page's probe calls (get_video_info) until __releaseProbes(), as a probe of a long file
# keeps the page waiting; counts the answers that have reached the page.
HOLD_PROBES = r"""
var post = window.__unheldPost || (window.__unheldPost = window.__vornakPost);
window.__probes = { holding: true, held: [], answered: 0 };
window.__vornakPost = function (text) {
  if (JSON.parse(text).cmd !== 'get_video_info') return post(text);
  var p = window.__probes;
  var go = function () { return post(text).finally(function () { p.answered++; }); };
  if (!p.holding) return go();
  return new Promise(function (resolve, reject) { p.held.push(function () { go().then(resolve, reject); }); });
};
window.__releaseProbes = function () {
  var p = window.__probes;
  p.holding = false;
  p.held.splice(0).forEach(function (go) { go(); });
};
"""


def ffmpeg(*args):
    subprocess.run([tool("ffmpeg"), "-v", "error", "-y"] + list(args), check=True)


def time_text(seconds):
    """The page's mm:ss.hh form of a time."""
    hundredths = int(seconds * 100 + 1e-6) if seconds > 0 else 0
    return "%02d:%02d.%02d" % (hundredths // 6000, hundredths // 100 % 60, hundredths % 100)


class Preview(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vornak-preview-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def session(self, home, display):
        home.write_settings(SETTINGS)
        return Session(home.env(display))

    def load(self, s, path):
        """Drops `path` on the window and waits until its preview has a picture or has failed."""
        name = os.path.basename(path)
        s.drop([path], lambda: ("Selected: " + name) in (s.script(
            "var e = document.querySelector('.video-title'); return e ? e.textContent : ''") or ""),
            what="the selection of " + name)

        def settled():
            m = s.script(MEDIA)
            if m and m["src"] and (m["error"] or (m["ready"] >= 2 and m["width"] > 0)):
                return m
            return None
        try:
            return wait_until(settled, timeout=60, what="the preview of " + name)
        except TimeoutError:
            return s.script(MEDIA)

    def test_every_accepted_container_previews(self):
        clips = []
        for i, (ext, codec) in enumerate(CONTAINERS):
            path = os.path.join(self.dir, "clip%d.%s" % (i, ext))
            ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", *codec, path)
            clips.append((ext, codec[1], path))
        with Xvfb() as display, TestHome() as home:
            with self.session(home, display) as s:
                s.wait_for_css(".drop-zone")
                for ext, codec, path in clips:
                    with self.subTest(container=ext, codec=codec):
                        m = self.load(s, path)
                        self.assertIsNotNone(m)
                        self.assertIsNone(m["error"], m)
                        self.assertGreaterEqual(m["ready"], 2, m)
                        self.assertEqual((m["width"], m["height"]), (320, 240), m)
                        self.assertAlmostEqual(m["duration"], 2, delta=0.25, msg=m)
                        # The trimmer's information line follows, with the length FFmpeg reads (for
                        # H.264 in FLV that counts the decoder's delay of 0.2 s as well).
                        line = wait_until(lambda: re.search(r"320×240, 00:(\d\d\.\d\d)$", s.text(".video-title")),
                                          what="the information line of the %s clip" % ext)
                        self.assertAlmostEqual(float(line.group(1)), 2, delta=0.25, msg=line.group(0))

    def test_a_fragmented_mp4_keeps_its_whole_length(self):
        frag = os.path.join(self.dir, "frag.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-g", "10", "-movflags", "frag_keyframe+empty_moov", frag)
        with Xvfb() as display, TestHome() as home:
            with self.session(home, display) as s:
                s.wait_for_css(".drop-zone")
                m = self.load(s, frag)
                self.assertGreaterEqual(m["ready"], 2, m)
                # The web view itself sees only a part of the file (printed, not relied on).
                print("the web view's duration of the fragmented MP4: %s" % m["duration"])
                wait_until(lambda: "Start: 00:00.00, End: 00:03.00, Length: 00:03.00, 320×240, 00:03.00"
                           in s.text(".video-title"), what="the trimmer's three seconds")
                s.click(".convert-btn")
                wait_until(lambda: "GIF conversion completed successfully!" in s.script(
                    "var n = document.querySelector('.completion-toast'); return n ? n.textContent : ''"),
                    what="the notice")
                frames = int(probe(os.path.join(self.dir, "frag.gif"))["nb_read_frames"])
                self.assertTrue(27 <= frames <= 33, frames)

    def test_the_range_shows_before_a_slow_probe_answers_then_takes_its_length(self):
        # Two files whose length the web view gets wrong: a fragmented MP4 (it sees the first
        # fragment) and a recording without a stored length. The range shows at once at the web
        # view's length; the program's probe, held here until the range has shown, then gives the
        # file's three seconds, and the untouched end follows. Where the probe has no length for a
        # file it fails, and the web view's length stays.
        frag = os.path.join(self.dir, "slow-frag.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-g", "10", "-movflags", "frag_keyframe+empty_moov", frag)
        live = os.path.join(self.dir, "live.webm")
        with open(live, "wb") as out:
            subprocess.run([tool("ffmpeg"), "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3",
                            "-c:v", "libvpx-vp9", "-deadline", "realtime", "-f", "webm", "pipe:1"], stdout=out, check=True)
        with Xvfb() as display, TestHome() as home:
            with self.session(home, display) as s:
                s.wait_for_css(".drop-zone")
                for clip in (frag, live):
                    with self.subTest(clip=os.path.basename(clip)):
                        try:
                            probed = s.invoke("get_video_info", {"inputPath": clip})["duration"]
                        except PageError as e:
                            print("the probe of %s fails: %s" % (os.path.basename(clip), e.text))
                            probed = None
                        s.script(HOLD_PROBES)
                        m = self.load(s, clip)
                        self.assertGreaterEqual(m["ready"], 1, m)
                        web = m["duration"]
                        print("%s: the web view's length %s, the probe's %s" % (os.path.basename(clip), web, probed))
                        self.assertLess(web, 2.9, m)
                        shown = "End: %s, Length: %s, 320×240, %s" % ((time_text(web),) * 3)
                        wait_until(lambda: shown in s.text(".video-title"), what="the web view's range")
                        s.wait_for_css(".end-grabber")
                        # The range is there while the probe is still held.
                        self.assertGreaterEqual(s.script("return window.__probes.held.length"), 1)
                        self.assertEqual(s.script("return window.__probes.answered"), 0)
                        s.script("window.__releaseProbes()")
                        wait_until(lambda: s.script("return window.__probes.answered") >= 1, what="the probe's answer")
                        if probed is not None:
                            self.assertAlmostEqual(probed, 3, delta=0.05)
                            wait_until(lambda: "End: 00:03.00, Length: 00:03.00, 320×240, 00:03.00"
                                       in s.text(".video-title"), what="the probe's three seconds")
                        else:
                            s.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
                            self.assertIn(shown, s.text(".video-title"))

    def test_a_clip_played_to_its_end_goes_back_to_its_start(self):
        clip = os.path.join(self.dir, "sixty.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=60:duration=1", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", clip)
        with Xvfb() as display, TestHome() as home:
            with self.session(home, display) as s:
                s.wait_for_css(".drop-zone")
                m = self.load(s, clip)
                self.assertGreaterEqual(m["ready"], 2, m)
                s.wait_for_css(".end-grabber")
                s.script(RECORD)
                for attempt in range(6):
                    with self.subTest(attempt=attempt):
                        s.script("window.__played.length = 0")
                        s.click("video")
                        # It pauses at its end (the end of the area, or the end of the video).
                        wait_until(lambda: "pause" in s.script("return window.__played"), what="the end of the clip")
                        # Back at the start and paused; a preview left at the end stays there, which
                        # the generous wait tells from a slow machine.
                        try:
                            wait_until(lambda: (lambda m: m["paused"] and m["time"] < 0.05)(s.script(MEDIA)),
                                       timeout=30, what="the preview back at its start")
                        except TimeoutError:
                            self.fail("left at the end: %s, events %s" % (s.script(MEDIA), s.script("return window.__played")))
                        self.assertIn("End: 00:01.00", s.text(".video-title"))

if __name__ == "__main__":
    unittest.main()
