"""Benchmark (run by hand, not a test): what one small change of the page costs the machine, with
ten dropped clips in the list. Changes the convert button's text, a tab's width and the progress
bar's fill, 40 times each, four times a second, in the real window, and prints the processor time
that the web process, the window and the X server spent per change (and, first, per quarter second
of doing nothing). During a batch the page changes like this several times a second, on the cores
FFmpeg needs.

    VORNAK_TEST_BIN_DIR=<build>/bin python3 tests/e2e/bench_page_change.py [clips]
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vornak_e2e import Session, TestHome, Xvfb, processes, wait_until  # noqa: E402
from e2e_input_flow import SETTINGS, make_clip  # noqa: E402

COUNT = int(sys.argv[1]) if len(sys.argv) > 1 else 10
CHANGES = 40
GAP_MS = 250
TICK = os.sysconf("SC_CLK_TCK")
DRAWING = ("WebKitWebProces", "vornak-automati", "Xvfb")

CHANGE = {
    "nothing": "",
    "button text": "document.querySelector('.convert-btn').textContent = 'Converting... ' + i + '%'",
    "tab width": "document.querySelector('.tab.active').style.width = (24 + i % 2) + '%'",
    # A progress report during a batch: the bar's fill moves to the new value (with its transition).
    "progress": "document.querySelector('.progress-fill').style.width = (i * 2.5) + '%'",
}

# The progress bar as the page shows it during a conversion, under the convert button.
PROGRESS_BAR = """var bar = document.createElement('div');
bar.className = 'progress-bar';
bar.innerHTML = '<div class="progress-fill" style="width: 0%"></div>';
document.querySelector('.convert-btn').after(bar);"""


def cpu_seconds():
    """Processor time (user and system) of the drawing processes, by name."""
    spent = dict.fromkeys(DRAWING, 0.0)
    for pid, _, comm in processes():
        if comm in spent:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            spent[comm] += (int(fields[11]) + int(fields[12])) / TICK
    return spent


def main():
    root = tempfile.mkdtemp(prefix="vornak-bench-")
    try:
        clips = []
        for i in range(COUNT):
            clips.append(os.path.join(root, "clip%02d.mp4" % i))
            make_clip(clips[-1], "320x240", "testsrc")
        with Xvfb() as display, TestHome() as home:
            home.write_settings(SETTINGS)
            with Session(home.env(display)) as s:
                s.wait_for_css(".drop-zone")
                if clips:
                    s.test_api("dropPaths", clips)
                    wait_until(lambda: s.script("return document.querySelectorAll('.video-info-inline').length")
                               == len(clips), what="every preview loaded")
                s.script(PROGRESS_BAR)
                time.sleep(8)  # the previews' first decoding settles
                print("clips: %d; processor time per change (web process + window + X server):" % COUNT)
                for what, change in CHANGE.items():
                    before = cpu_seconds()
                    s.async_script(
                        "var i = 0, t = setInterval(function () { i++; %s;"
                        " if (i >= %d) { clearInterval(t); setTimeout(done, 300); } }, %d)" % (change, CHANGES, GAP_MS))
                    after = cpu_seconds()
                    each = [(after[n] - before[n]) / CHANGES * 1000 for n in DRAWING]
                    print("  %-12s %4.0f ms  (%.0f + %.0f + %.0f)" % (what, sum(each), *each))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
