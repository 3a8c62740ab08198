"""Benchmark (run by hand, not a test): a batch of ten short clips converted to GIF through the page
in the real window, against the same ten calls made one after another through vornak-headless.
Prints both times and their ratio; the page should add almost nothing.

    VORNAK_TEST_BIN_DIR=<build>/bin python3 tests/e2e/bench_input_batch.py [clips]
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vornak_e2e import Session, TestHome, Xvfb, bin_dir, wait_until  # noqa: E402
from e2e_input_flow import SECONDS, SETTINGS, make_clip  # noqa: E402

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10


def conversion_settings(duration):
    g, f = SETTINGS["global"], SETTINGS["formats"]
    return {
        "fps": g["fps"], "width": g["width"], "height": g["height"], "resize_enabled": g["resize_enabled"],
        "resize_dimension": g["resize_dimension"], "format": "gif", "start_time": 0, "end_time": duration,
        "video_duration": duration, "max_colors": f["gif"]["max_colors"],
        "use_better_colors": f["gif"]["use_better_colors"], "inf_loop": f["gif"]["inf_loop"],
        "matte_alpha": f["gif"]["matte_alpha"], "matte_alpha_color": f["gif"]["matte_alpha_color"],
        "compression": f["gif"]["compression"], "webp_quality": f["webp"]["webp_quality"],
        "webp_lossless": f["webp"]["webp_lossless"], "webp_inf_loop": f["webp"]["inf_loop"],
        "webp_loop_count": f["webp"]["loop_count"], "webm_bitrate": f["webm"]["webm_bitrate"],
        "webm_max_bitrate": f["webm"]["webm_max_bitrate"], "webm_bitrate_auto": f["webm"]["webm_bitrate_auto"],
        "mp4_bitrate": f["mp4"]["mp4_bitrate"], "mp4_max_bitrate": f["mp4"]["mp4_max_bitrate"],
        "mp4_bitrate_auto": f["mp4"]["mp4_bitrate_auto"],
    }


def through_headless(clips, out_dir, env):
    host = subprocess.Popen([os.path.join(bin_dir(), "vornak-headless")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=env)
    start = time.monotonic()
    for i, clip in enumerate(clips):
        name = os.path.splitext(os.path.basename(clip))[0] + ".gif"
        call = {"id": i, "cmd": "convert_to_gif",
                "args": {"inputPath": clip, "outputPath": os.path.join(out_dir, name),
                         "settings": conversion_settings(float(SECONDS))}}
        host.stdin.write(json.dumps(call) + "\n")
        host.stdin.flush()
        while True:  # strictly one after another, as the page does
            line = host.stdout.readline()
            if not line:
                raise RuntimeError("vornak-headless ended early")
            if line.startswith("{") and json.loads(line).get("id") == i:
                if "err" in json.loads(line):
                    raise RuntimeError(line)
                break
    elapsed = time.monotonic() - start
    host.stdin.close()
    host.wait()
    return elapsed


def through_page(clips, env):
    with Session(env) as s:
        s.wait_for_css(".drop-zone")
        s.test_api("dropPaths", clips)
        wait_until(lambda: s.script("return document.querySelectorAll('.video-list-item .video-info-inline').length")
                   == len(clips), what="every preview loaded")
        # The web view goes on decoding for a few seconds after the metadata has arrived (ten
        # previews keep both cores busy meanwhile); a user presses the button after that.
        time.sleep(8)
        s.script("""
          window.__bench = { inCalls: 0, calls: 0 };
          var post = window.__vornakPost;
          // Time spent inside the conversion calls themselves, to tell the page's share apart.
          window.__vornakPost = function (text) {
            if (text.indexOf('"cmd":"convert_to_') < 0) { window.__bench.calls++; return post(text); }
            var t0 = performance.now();
            return post(text).finally(function () { window.__bench.inCalls += performance.now() - t0; });
          };
          new MutationObserver(function (_, o) {
            if (document.querySelector('.completion-toast')) { window.__bench.end = performance.now(); o.disconnect(); }
          }).observe(document.body, { subtree: true, childList: true });
          window.__bench.start = performance.now();
          document.querySelector('.convert-btn').click();""")
        done = wait_until(lambda: s.script("return window.__bench.end ? window.__bench : null"), what="the notice")
        text = s.script("return document.querySelector('.completion-toast').textContent")
        if "completed successfully" not in text:
            raise RuntimeError(text)
        print("page: %.2f s inside the conversion calls, %d other bridge calls"
              % (done["inCalls"] / 1000, done["calls"]))
        return (done["end"] - done["start"]) / 1000


def main():
    root = tempfile.mkdtemp(prefix="vornak-bench-")
    try:
        page_dir, host_dir = os.path.join(root, "page"), os.path.join(root, "host")
        os.makedirs(page_dir)
        os.makedirs(host_dir)
        clips = []
        for i in range(COUNT):
            clip = os.path.join(page_dir, "clip%02d.mp4" % i)
            make_clip(clip, "320x240", "testsrc")
            clips.append(clip)
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SETTINGS)
            env = home.env(display)
            # Headless before and after the page run; the better of the two (the machine is shared).
            headless = through_headless(clips, host_dir, env)
            page = through_page(clips, env)
            headless = min(headless, through_headless(clips, host_dir, env))
        print("clips: %d" % COUNT)
        print("vornak-headless, one call after another: %.2f s" % headless)
        print("page, click to notice:                  %.2f s" % page)
        print("ratio page / headless:                   %.3f" % (page / headless))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
