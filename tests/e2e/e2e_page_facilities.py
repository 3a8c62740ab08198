"""The shell's page-side facilities from the real page in the real window (automation build,
WebKitWebDriver): each facility the page uses answers through the bridge (file existence, paths,
logging, progress events of a real conversion, a scripted dialog answer, a drop), refused calls
reject with their text, generated MP4 and WebM clips play in a <video> from the local-file server
(metadata, duration, size, seeking; also from a path with spaces and non-ASCII letters), a page
from another address in the same window gets no facility at all, and neither does a frame inside
the program's page, whatever its origin."""

import base64
import functools
import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest
import uuid

from e2e_page_settings import STORED
from vornak_e2e import Session, TestHome, Xvfb, bin_dir, wait_until

SECONDS = 4
WIDTH, HEIGHT = 320, 240


def ffmpeg():
    local = os.path.join(bin_dir(), "ffmpeg")
    return local if os.path.exists(local) else shutil.which("ffmpeg")


def make_clip(path, codec_args, seconds=SECONDS, rate=10):
    subprocess.run([ffmpeg(), "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=%dx%d:rate=%d:duration=%d" % (WIDTH, HEIGHT, rate, seconds),
                    "-pix_fmt", "yuv420p", *codec_args, path], check=True)


H264 = ["-c:v", "libx264", "-preset", "ultrafast"]
VP9 = ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k"]

# A <video> built in the page as the trimmer builds it (a <source> of type "video/mp4" for every
# clip), its metadata, then a seek to 2 s. Every failure ends the script with what was seen.
PLAY = r"""
var url = arguments[0];
var video = document.createElement('video');
video.muted = true;
video.preload = 'metadata';
var source = document.createElement('source');
source.src = url;
source.type = 'video/mp4';
var report = { url: url };
var settled = false;
function finish(extra) {
  if (settled) return;
  settled = true;
  for (var k in extra) report[k] = extra[k];
  video.remove();
  done(report);
}
function failed(where) {
  finish({ error: where + ': ' + (video.error ? video.error.code + ' ' + video.error.message : 'no media error'),
           networkState: video.networkState, readyState: video.readyState });
}
source.addEventListener('error', function () { failed('source'); });
video.addEventListener('error', function () { failed('video'); });
video.addEventListener('loadedmetadata', function () {
  report.duration = video.duration;
  report.width = video.videoWidth;
  report.height = video.videoHeight;
  video.addEventListener('seeked', function () { finish({ seekedAt: video.currentTime }); }, { once: true });
  video.currentTime = 2;
}, { once: true });
video.appendChild(source);
document.body.appendChild(video);
"""


class RemotePage:
    """A tiny page (and further documents, by file name) on a loopback HTTP server of the test's own."""

    def __init__(self, documents=None):
        self.dir = tempfile.mkdtemp(prefix="vornak-remote-")
        documents = dict(documents or {})
        documents.setdefault("index.html", "<!doctype html><title>elsewhere</title><p>another page</p>\n")
        for name, text in documents.items():
            with open(os.path.join(self.dir, name), "w") as f:
                f.write(text)

    def __enter__(self):
        handler = functools.partial(Quiet, directory=self.dir)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# A document inside a frame of the page: it tries the window's bridge handler of its own window and
# the page's post function, and tells the page what it got.
FRAME = r"""<!doctype html><script>
var frameName = %s;
var handlers = window.webkit && window.webkit.messageHandlers;
var handler = handlers && handlers.vornak;
function ask(cmd, args) {
  if (!handler) return Promise.resolve({ ok: false, error: 'no handler' });
  return handler.postMessage(JSON.stringify({ cmd: cmd, args: args })).then(
    function (r) { return { ok: true, value: r }; },
    function (e) { return { ok: false, error: e && e.message ? e.message : String(e) }; });
}
var topPost;
try { topPost = typeof window.top.__vornakPost; } catch (e) { topPost = 'blocked'; }
Promise.all([
  ask('plugin:asset|base', {}),
  ask('plugin:fs|exists', { path: '/' }),
  ask('plugin:app|name', {}),
  ask('plugin:event|listen', { event: 'conversion-progress', target: { kind: 'Any' }, handler: 5 }),
  ask('load_settings', {}),
]).then(function (results) {
  parent.postMessage({ frame: frameName, handler: !!handler, ownPost: typeof window.__vornakPost, topPost: topPost,
                       results: results }, '*');
});
</script>"""

# Puts frames into the page and waits for each one's report.
ADD_FRAMES = r"""
var frames = arguments[0], reports = {}, left = frames.length;
window.addEventListener('message', function (e) {
  if (!e.data || !e.data.frame || reports[e.data.frame]) return;
  reports[e.data.frame] = e.data;
  if (--left === 0) done(reports);
});
frames.forEach(function (f) {
  var el = document.createElement('iframe');
  if (f.sandbox !== undefined) el.setAttribute('sandbox', f.sandbox);
  if (f.srcdoc) el.srcdoc = f.srcdoc; else el.src = f.src;
  document.body.appendChild(el);
});
"""

FRAME_REFUSAL = "only the page's own document may call the program, not a frame inside it"


class PageFacilities(unittest.TestCase):
    def start(self, home):
        """The temporary home's Videos folder with a short clip."""
        self.videos = os.path.join(home.home, "Videos")
        os.makedirs(self.videos, exist_ok=True)
        self.clip = os.path.join(self.videos, "clip.mp4")
        make_clip(self.clip, H264, seconds=2)

    def refused(self, s, cmd, args, text):
        r = s.call(cmd, args)
        self.assertFalse(r["ok"], "%s was not refused: %r" % (cmd, r))
        self.assertEqual(r["error"], text, cmd)

    def test_facilities_round_trip_and_refusals_reject(self):
        # One program for every facility; each row is a sub-case of its own, so that every row that
        # fails is reported, not only the first.
        with Xvfb() as display, TestHome() as home:
            self.start(home)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                gif = os.path.join(self.videos, "clip.gif")

                def file_existence_in_the_videos_folder():
                    self.assertIs(s.invoke("plugin:fs|exists", {"path": self.clip}), True)
                    self.assertIs(s.invoke("plugin:fs|exists", {"path": os.path.join(self.videos, "missing.gif")}),
                                  False)
                    self.assertEqual(s.invoke("plugin:path|resolve_directory", {"directory": "video", "path": None}),
                                     self.videos)

                def paths_as_the_batch_builds_them():
                    self.assertEqual(s.invoke("plugin:path|dirname", {"path": self.clip}), self.videos)
                    self.assertEqual(s.invoke("plugin:path|join", {"paths": [self.videos, "out", "clip.gif"]}),
                                     os.path.join(self.videos, "out", "clip.gif"))

                def log_info_reaches_the_output_and_debug_does_not():
                    # The debug line goes first, so by the time the info line shows, it would have too.
                    mark = uuid.uuid4().hex
                    self.assertIsNone(s.invoke("plugin:log|log", {"level": "debug", "message": "debug " + mark,
                                                                   "location": "e2e"}))
                    self.assertIsNone(s.invoke("plugin:log|log", {"level": "info", "message": "info " + mark,
                                                                   "location": "e2e"}))
                    wait_until(lambda: "info " + mark in s.driver.output(), what="the page's info line in the output")
                    lines = [l for l in s.driver.output().splitlines() if mark in l]
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].endswith("[webview][INFO] info " + mark), lines[0])

                def progress_of_a_real_conversion_reaches_a_listener():
                    progress = s.listen("conversion-progress")
                    result = s.invoke("convert_to_gif", {"inputPath": self.clip, "outputPath": gif,
                                                         "settings": {"fps": 5, "format": "gif", "max_colors": 64}})
                    self.assertTrue(result["success"], result)
                    events = wait_until(lambda: s.collected(progress), what="progress events")
                    self.assertTrue(all(e["event"] == "conversion-progress" for e in events), events)
                    self.assertEqual(events[0]["payload"]["progress"], 0, events[0])
                    self.assertTrue(events[0]["payload"]["step"], events[0])
                    percents = [e["payload"]["progress"] for e in events if e["payload"]["progress"] is not None]
                    self.assertTrue(all(0 <= p <= 100 for p in percents), percents)
                    self.assertTrue(any(p > 0 for p in percents), percents)
                    self.assertIs(s.invoke("plugin:fs|exists", {"path": gif}), True)

                def shrinkle_with_admitted_arguments_runs_to_its_end():
                    # On the GIF of the row before.
                    out = s.invoke("plugin:shell|execute", {"program": "bin/shrinkle",
                                                            "args": ["-b", "--lossy=60", gif],
                                                            "options": {"sidecar": True}})
                    self.assertEqual(out["code"], 0, out)

                def scripted_dialog_answers_a_list_then_a_cancel():
                    chosen = [self.clip, os.path.join(self.videos, "zweite Datei ü.mkv")]
                    s.test_api("queueDialogAnswer", chosen)
                    options = {"multiple": True, "title": "Select videos",
                               "filters": [{"name": "Video", "extensions": ["mp4", "mkv", "webm"]}]}
                    self.assertEqual(s.invoke("plugin:dialog|open", {"options": options}), chosen)
                    s.test_api("queueDialogAnswer", None)
                    self.assertIsNone(s.invoke("plugin:dialog|open", {"options": options}))

                def a_drop_of_two_paths_reaches_a_listener():
                    drops = s.listen("vornak://drag-drop")
                    dropped = [self.clip, os.path.join(home.path, "a file #1.webm")]
                    s.test_api("dropPaths", dropped)
                    drop = wait_until(lambda: s.collected(drops), what="the drop event")
                    self.assertEqual(len(drop), 1, drop)
                    self.assertEqual(drop[0]["payload"]["paths"], dropped)

                def refused_calls_reject_with_their_text_and_change_nothing():
                    written = os.path.join(self.videos, "written.txt")
                    self.refused(s, "plugin:fs|write_file", {"path": written, "data": [104, 105]},
                                 "operation fs|write_file is not allowed")
                    self.assertFalse(os.path.exists(written))
                    self.refused(s, "plugin:window|set_title", {"value": "changed"},
                                 "operation window|set_title is not allowed")
                    self.assertEqual(s.invoke("plugin:window|title"), "Vornak")
                    size = s.invoke("plugin:window|inner_size")
                    self.refused(s, "plugin:window|set_size",
                                 {"value": {"type": "Logical", "width": 400, "height": 600}},
                                 "operation window|set_size is not allowed")
                    self.assertEqual(s.invoke("plugin:window|inner_size"), size)
                    self.refused(s, "plugin:shell|execute",
                                 {"program": "bin/ffmpeg", "args": ["-version"], "options": {"sidecar": True}},
                                 "program bin/ffmpeg is not allowed")
                    self.refused(s, "plugin:shell|execute",
                                 {"program": "bin/shrinkle", "args": ["-b", "--lossy=ab", gif],
                                  "options": {"sidecar": True}},
                                 "argument 2 of program bin/shrinkle is not allowed: --lossy=ab")

                def facilities_this_platform_does_not_offer():
                    for cmd in ("plugin:tray|new", "plugin:menu|new", "plugin:image|from_path"):
                        self.refused(s, cmd, {}, "not supported on this platform")

                for case in (file_existence_in_the_videos_folder,
                             paths_as_the_batch_builds_them,
                             log_info_reaches_the_output_and_debug_does_not,
                             progress_of_a_real_conversion_reaches_a_listener,
                             shrinkle_with_admitted_arguments_runs_to_its_end,
                             scripted_dialog_answers_a_list_then_a_cancel,
                             a_drop_of_two_paths_reaches_a_listener,
                             refused_calls_reject_with_their_text_and_change_nothing,
                             facilities_this_platform_does_not_offer):
                    with self.subTest(case.__name__):
                        case()

    def test_mp4_and_webm_play_from_the_local_file_server(self):
        with Xvfb() as display, TestHome() as home:
            videos = os.path.join(home.home, "Videos")
            odd = os.path.join(videos, "Ferien été 2024", "clip vidéo #1 100%.mp4")
            os.makedirs(os.path.dirname(odd))
            clips = [(os.path.join(videos, "clip.mp4"), H264), (os.path.join(videos, "clip.webm"), VP9),
                     (odd, H264)]
            for path, codec in clips:
                make_clip(path, codec)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                base = s.invoke("plugin:asset|base")
                self.assertRegex(base, r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32,}/$")
                for path, _ in clips:
                    url = s.script("return arguments[0] + encodeURIComponent(arguments[1]);", base, path)
                    r = s.async_script(PLAY, url)
                    self.assertNotIn("error", r, r)
                    self.assertAlmostEqual(r["duration"], SECONDS, delta=0.1, msg=r)
                    self.assertEqual((r["width"], r["height"]), (WIDTH, HEIGHT), r)
                    self.assertAlmostEqual(r["seekedAt"], 2, delta=0.1, msg=r)

    def test_a_page_from_another_address_gets_no_facility(self):
        with Xvfb() as display, TestHome() as home, RemotePage() as remote:
            self.start(home)
            with Session(home.env(display)) as s:
                s.wait_for_css("#root")
                local = s.url()
                # WebDriver navigates the one web view of the window away from the program's page.
                s.cmd("POST", "/url", {"url": remote.url})
                wait_until(lambda: s.url() == remote.url and s.script("return document.readyState") == "complete",
                           what="the remote page")
                self.assertEqual(s.title(), "elsewhere")
                text = "the page at %s is not a local page" % remote.url
                self.refused(s, "plugin:fs|exists", {"path": self.clip}, text)
                self.refused(s, "plugin:path|join", {"paths": ["/a", "b"]}, text)
                self.refused(s, "plugin:app|name", {}, text)
                self.refused(s, "plugin:asset|base", {}, text)
                self.refused(s, "plugin:event|listen",
                             {"event": "conversion-progress", "target": {"kind": "Any"}, "handler": 1}, text)
                self.refused(s, "plugin:dialog|open", {"options": {}}, text)
                # Nor the program's own commands: no settings read, no conversion started.
                self.refused(s, "load_settings", {}, text)
                self.refused(s, "convert_to_gif", {"inputPath": self.clip, "outputPath": self.clip + ".gif",
                                                   "settings": {"fps": 10, "format": "gif"}}, text)

                # Back on the program's page, the facilities answer again.
                s.cmd("POST", "/url", {"url": local})
                wait_until(lambda: s.url() == local and s.script("return document.readyState") == "complete",
                           what="the program's page again")
                self.assertIs(s.invoke("plugin:fs|exists", {"path": self.clip}), True)

    def test_frames_inside_the_page_get_nothing_and_the_page_still_works(self):
        with Xvfb() as display, TestHome() as home, RemotePage({"frame.html": FRAME % '"other origin"'}) as server:
            # The page's own module reads this at start and shows the WEBM tab.
            home.write_settings(STORED)
            with Session(home.env(display)) as s:
                s.wait_for_css(".tab.active")
                frames = [
                    {"name": "other origin", "src": server.url + "frame.html"},
                    {"name": "data", "src": "data:text/html;base64,"
                     + base64.b64encode((FRAME % '"data"').encode()).decode()},
                    {"name": "sandboxed", "srcdoc": FRAME % '"sandboxed"', "sandbox": "allow-scripts"},
                    {"name": "same origin", "srcdoc": FRAME % '"same origin"'},
                ]
                reports = s.async_script(ADD_FRAMES, frames)
                self.assertEqual(sorted(reports), sorted(f["name"] for f in frames), reports)
                for name, report in reports.items():
                    with self.subTest(frame=name):
                        # The frame can post to the handler, but gets only refusals: no secret, no
                        # files, no subscription, no settings.
                        self.assertTrue(report["handler"], report)
                        self.assertEqual(report["ownPost"], "undefined", report)
                        for r in report["results"]:
                            self.assertEqual(r, {"ok": False, "error": FRAME_REFUSAL}, report)
                        if name != "same origin":
                            self.assertNotEqual(report["topPost"], "function", report)

                # The page's own document still has everything.
                self.assertEqual(s.script("return [...document.querySelectorAll('.tab.active')]"
                                          ".map((t) => t.textContent)"), ["WEBM"])
                self.assertRegex(s.invoke("plugin:asset|base"), r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32,}/$")
                self.assertTrue(s.invoke("plugin:fs|exists", {"path": home.path}))
                self.assertEqual(s.invoke("load_settings")["global"]["format"], "webm")


if __name__ == "__main__":
    unittest.main(verbosity=2)
