"""Benchmark (run by hand, not a test): how soon a dropped long clip can be trimmed. Drops a 10-minute
1280x720 H.264 clip on the real window and prints, per drop, the time from the drop to the video's
metadata in the web view, to the trimmer's grabbers and to the program's probe answering (which
decodes the whole file). The grabbers should come with the metadata, not with the probe.

    VORNAK_TEST_BIN_DIR=<build>/bin python3 tests/e2e/bench_trimmer_ready.py [runs] [clip]

A clip given as the second argument is used as it is (and kept); otherwise one is made and removed.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vornak_e2e import Session, TestHome, Xvfb  # noqa: E402
from e2e_input_flow import SETTINGS, tool  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
MINUTES = 10

# Times, in milliseconds from the drop, of the video's metadata, the grabbers and the probe's
# answer; the page records them as they happen.
WATCH = r"""
var path = arguments[0];
var t = window.__bench = { start: 0, metadata: null, grabbers: null, probe: null };
var post = window.__bench_post || (window.__bench_post = window.__vornakPost);
window.__vornakPost = function (text) {
  var p = post(text);
  if (text.indexOf('"cmd":"get_video_info"') >= 0)
    p.finally(function () { if (t.probe === null) t.probe = performance.now() - t.start; });
  return p;
};
// The new entry's preview: the first video that was not there before the drop.
var before = new Set(document.querySelectorAll('video'));
var fresh = null;
var watch = new MutationObserver(function () {
  if (!fresh) {
    fresh = [...document.querySelectorAll('video')].find(function (v) { return !before.has(v); }) || null;
    if (fresh) fresh.addEventListener('loadedmetadata', function () {
      if (t.metadata === null) t.metadata = performance.now() - t.start;
    });
  }
  if (fresh && fresh.closest('.video-trimmer').querySelector('.end-grabber')) {
    t.grabbers = performance.now() - t.start;
    watch.disconnect();
  }
});
watch.observe(document.body, { subtree: true, childList: true });
t.start = performance.now();
window.__vornakTest.dropPaths([path]);
"""


def make_clip(path):
    subprocess.run([tool("ffmpeg"), "-v", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc=size=1280x720:rate=25:duration=%d" % (MINUTES * 60),
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path], check=True)


def drop_once(s, clip):
    s.script(WATCH, clip)
    # Waited for in the page: the page records the times itself, and a wait there asks the driver once.
    return s.async_script("""
      var t = window.__bench;
      var check = setInterval(function () {
        if (t.metadata !== null && t.grabbers !== null && t.probe !== null) { clearInterval(check); done(t); }
      }, 20);""", timeout=600)


def main():
    root = tempfile.mkdtemp(prefix="vornak-bench-")
    try:
        clip = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "ten-minutes.mp4")
        if not os.path.exists(clip):
            print("making a %d-minute 1280x720 H.264 clip..." % MINUTES)
            make_clip(clip)
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SETTINGS)
            with Session(home.env(display)) as s:
                s.wait_for_css(".drop-zone")
                # A first drop starts the web view's decoders and reads the file into the cache; it
                # is not counted.
                drop_once(s, clip)
                rows = []
                for run in range(RUNS):
                    t = drop_once(s, clip)
                    rows.append(t)
                    print("run %d: metadata %.2f s, grabbers %.2f s, probe %.2f s"
                          % (run + 1, t["metadata"] / 1000, t["grabbers"] / 1000, t["probe"] / 1000))
        median = {k: statistics.median(r[k] for r in rows) / 1000 for k in ("metadata", "grabbers", "probe")}
        print("clip: %d minutes, 1280x720 H.264; runs: %d (medians below)" % (MINUTES, RUNS))
        print("drop to the video's metadata: %.2f s" % median["metadata"])
        print("drop to the grabbers:         %.2f s" % median["grabbers"])
        print("drop to the probe's answer:   %.2f s" % median["probe"])
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
