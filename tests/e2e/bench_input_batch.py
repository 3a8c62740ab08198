"""Benchmark (run by hand, not a test): a batch of ten short clips converted to GIF through the page
in the real window, against the same ten calls made one after another through vornak-headless.
Prints both times and their ratio, and the median time of one conversion call on each side; the
page should add almost nothing.

    VORNAK_TEST_BIN_DIR=<build>/bin python3 tests/e2e/bench_input_batch.py [clips] [rounds]

On a machine with many cores FFmpeg leaves most of them idle, and the page's drawing hardly shows;
`taskset -c 0,1` in front runs the whole benchmark (window, web view, X server, FFmpeg) on two cores,
as a two-core machine would.

With several rounds the same window converts the batch again after each headless run (H P H P ... H),
and each page round is set against the mean of the two headless runs beside it: that cancels a
machine whose speed drifts steadily, and a machine whose speed jumps shows in the spread of the
rounds rather than in one ratio. (The better of the two would favour headless: of two runs with the
same spread, the faster is faster than either run is on average.)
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
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 1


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
    """The batch's time and each call's time, in seconds."""
    host = subprocess.Popen([os.path.join(bin_dir(), "vornak-headless")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=env)
    start = time.monotonic()
    calls = []
    for i, clip in enumerate(clips):
        call_start = time.monotonic()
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
        calls.append(time.monotonic() - call_start)
    elapsed = time.monotonic() - start
    host.stdin.close()
    host.wait()
    for clip in clips:
        os.remove(os.path.join(out_dir, os.path.splitext(os.path.basename(clip))[0] + ".gif"))
    return elapsed, calls


def page_batch(s, clips):
    """One click of the convert button to the notice: the batch's time and each call's time, in
    seconds. The outputs are removed afterwards, so that the next round asks no questions. One
    script waits for the notice: polling the page through WebDriver meanwhile would cost the web
    view, the window and the driver about 5% of a core, counted against the window."""
    done = s.async_script("""
      window.__bench = { inCalls: 0, calls: 0, each: [] };
      var post = window.__benchPost || (window.__benchPost = window.__vornakPost);
      // Time spent inside the conversion calls themselves, to tell the page's share apart.
      window.__vornakPost = function (text) {
        if (text.indexOf('"cmd":"convert_to_') < 0) { window.__bench.calls++; return post(text); }
        var t0 = performance.now();
        return post(text).finally(function () {
          var took = performance.now() - t0;
          window.__bench.inCalls += took;
          window.__bench.each.push(took);
        });
      };
      new MutationObserver(function (_, o) {
        if (!document.querySelector('.completion-toast')) return;
        window.__bench.end = performance.now();
        o.disconnect();
        done(window.__bench);
      }).observe(document.body, { subtree: true, childList: true });
      window.__bench.start = performance.now();
      document.querySelector('.convert-btn').click();""", timeout=600)
    text = s.script("return document.querySelector('.completion-toast').textContent")
    if "completed successfully" not in text:
        raise RuntimeError(text)
    print("page: %.2f s inside the conversion calls, %d other bridge calls"
          % (done["inCalls"] / 1000, done["calls"]))
    s.script("document.querySelector('.toast-close').click()")
    wait_until(lambda: s.script("return document.querySelector('.completion-toast') === null"),
               what="the notice to close")
    for clip in clips:
        os.remove(os.path.splitext(clip)[0] + ".gif")
    return (done["end"] - done["start"]) / 1000, [t / 1000 for t in done["each"]]


def through_page(clips, env, between_rounds):
    """The page's rounds, with `between_rounds()` run after each; gives each round's result."""
    rounds = []
    with Session(env) as s:
        s.wait_for_css(".drop-zone")
        s.test_api("dropPaths", clips)
        wait_until(lambda: s.script("return document.querySelectorAll('.video-list-item .video-info-inline').length")
                   == len(clips), what="every preview loaded")
        # The web view goes on decoding for a few seconds after the metadata has arrived (ten
        # previews keep both cores busy meanwhile); a user presses the button after that.
        time.sleep(8)
        for _ in range(ROUNDS):
            rounds.append(page_batch(s, clips))
            between_rounds()
    return rounds


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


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
            # Headless before and after each page round (the machine is shared).
            headless = [through_headless(clips, host_dir, env)]
            page = through_page(clips, env, lambda: headless.append(through_headless(clips, host_dir, env)))
        print("clips: %d" % COUNT)
        ratios = []
        for i, (page_time, page_calls) in enumerate(page):
            (before, before_calls), (after, after_calls) = headless[i], headless[i + 1]
            host_time, host_calls = (before + after) / 2, before_calls + after_calls
            ratios.append(page_time / host_time)
            if len(page) > 1:
                print("round %d:" % (i + 1))
            print("vornak-headless, one call after another: %.2f s (%.2f s before, %.2f s after)"
                  % (host_time, before, after))
            print("page, click to notice:                  %.2f s" % page_time)
            print("ratio page / headless:                   %.3f" % ratios[-1])
            print("one call, median: headless %.0f ms, page %.0f ms (%+.0f ms)"
                  % (median(host_calls) * 1000, median(page_calls) * 1000,
                     (median(page_calls) - median(host_calls)) * 1000))
        if len(page) > 1:
            print("ratios: %s; median %.3f" % (" ".join("%.3f" % r for r in ratios), median(ratios)))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
