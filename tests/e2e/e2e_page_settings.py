"""The settings page in the real window: the stored tab at start, edits written to settings.json
(read back from disk), two edits made while a slow save runs, a value the settings file cannot
hold, typing into the number fields,
spacing of the quality slider and the clips' inline information, the narrow layout and a
screenshot of the main screen (kept in the build folder's test-artefacts)."""

import copy
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from vornak_e2e import Session, TestHome, Xvfb, bin_dir, wait_until

ARROW_LEFT = "\ue012"
BACKSPACE = "\ue003"

STORED = {
    "global": {
        "fps": "original", "width": None, "height": None, "resize_enabled": True,
        "resize_dimension": "width", "format": "webm", "output_location": "project",
        "custom_folder_path": None,
    },
    "formats": {
        "gif": {
            "max_colors": 256, "use_better_colors": False, "inf_loop": True, "loop_count": 0,
            "matte_alpha": False, "matte_alpha_color": "#ffffff", "compression": "none",
            "open_gif_folder": True, "target_size_enabled": False, "target_size_kb": 1000,
        },
        "webp": {"webp_quality": 80, "webp_lossless": False, "inf_loop": True, "loop_count": 0},
        "webm": {"webm_bitrate": 1000, "webm_max_bitrate": 2000, "webm_bitrate_auto": True},
        "mp4": {"mp4_bitrate": 2000, "mp4_max_bitrate": 4000, "mp4_bitrate_auto": True},
    },
}

TABS = ["GIF", "WEBP", "WEBM", "MP4"]


def artefact_dir():
    d = os.environ.get("VORNAK_TEST_ARTEFACT_DIR") or os.path.join(bin_dir(), "..", "test-artefacts")
    os.makedirs(d, exist_ok=True)
    return os.path.abspath(d)


def make_clip(path):
    ffmpeg = os.path.join(bin_dir(), "ffmpeg")
    subprocess.run([ffmpeg if os.path.exists(ffmpeg) else shutil.which("ffmpeg"), "-v", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", path], check=True)


# The left edge of each clip's inline information and the right edge of the name before it (the
# end of the last non-blank text before it in the header).
NAME_TO_INFO = r"""
return [...document.querySelectorAll('.video-info-inline')].map((info) => {
  var header = info.parentElement, name = null;
  for (var n of header.childNodes) {
    if (n === info) break;
    if (n.textContent.trim()) name = n;
  }
  var r = document.createRange();
  r.selectNodeContents(name);
  return [r.getBoundingClientRect().right, info.getBoundingClientRect().left];
});
"""


class PageSession:
    """The page of one run, with its settings file on disk."""

    def __init__(self, test, s, home):
        self.test, self.s, self.home = test, s, home

    def on_disk(self):
        with open(self.home.settings_file()) as f:
            return json.load(f)

    def raw(self):
        with open(self.home.settings_file()) as f:
            return f.read()

    def ready(self, width=1200, height=900):
        self.set_window(width, height)
        self.s.wait_for_css(".settings-container")
        # Count the page's save_settings calls in flight, so that a step can wait until the page
        # has adopted what it saved (the file is written before the answer reaches the page).
        self.s.script("""
          var post = window.__vornakPost;
          window.__vornakSavesInFlight = 0;
          window.__vornakPost = function (text) {
            if (JSON.parse(text).cmd !== 'save_settings') return post(text);
            window.__vornakSavesInFlight++;
            return post(text).finally(function () { window.__vornakSavesInFlight--; });
          };""")

    def adopted(self):
        """Waits until no save is in flight and the page has drawn what it adopted."""
        wait_until(lambda: self.s.script("return window.__vornakSavesInFlight") == 0,
                   what="the page's saves answered")
        self.painted()

    def hold_saves(self):
        """Holds the page's save_settings calls, before they reach the program, until
        release_saves(): a slow save."""
        self.s.script("""
          var post = window.__vornakPost;
          window.__heldSaves = { holding: true, held: [], answered: 0 };
          window.__vornakPost = function (text) {
            var h = window.__heldSaves;
            if (JSON.parse(text).cmd !== 'save_settings') return post(text);
            var go = function () { return post(text).finally(function () { h.answered++; }); };
            if (!h.holding) return go();
            return new Promise(function (resolve, reject) {
              h.held.push(function () { go().then(resolve, reject); });
            });
          };""")

    def held_saves(self):
        return self.s.script("return window.__heldSaves.held.length")

    def answered_saves(self):
        return self.s.script("return window.__heldSaves.answered")

    def release_saves(self):
        self.s.script("var h = window.__heldSaves; h.holding = false; h.held.splice(0).forEach(function (go) { go(); });")

    def set_window(self, width, height):
        self.s.cmd("POST", "/window/rect", {"width": width, "height": height})
        wait_until(lambda: self.s.script("return innerWidth") == width, what="the page %d wide" % width)

    def active_tabs(self):
        return self.s.script('return [...document.querySelectorAll(".tab.active")].map((t) => t.textContent)')

    def tab(self, label):
        self.s.click(".tab:nth-child(%d)" % (TABS.index(label) + 1))

    def keys(self, selector, text):
        self.s.cmd("POST", "/element/%s/value" % self.s.wait_for_css(selector), {"text": text})

    def value(self, selector):
        return self.s.script("return document.querySelector(arguments[0]).value", selector)

    def text_of(self, selector):
        return self.s.script("return document.querySelector(arguments[0]).textContent", selector)

    def rects(self, *selectors):
        return self.s.script(
            "return arguments[0].map((q) => document.querySelector(q).getBoundingClientRect().toJSON())",
            list(selectors))

    def blur(self):
        self.s.script("document.activeElement.blur()")

    def refusals(self):
        return self.s.driver.output().count("Failed to save settings:")

    def painted(self):
        self.s.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


class SettingsPageTest(unittest.TestCase):
    def run_page(self, body, stored=STORED):
        with Xvfb() as display, TestHome() as home:
            home.write_settings(stored)
            with Session(home.env(display)) as s:
                body(PageSession(self, s, home))

    def test_stored_tab_layouts_and_screenshot(self):
        def body(p):
            p.ready()
            self.assertEqual(p.active_tabs(), ["WEBM"])
            self.assertEqual(p.text_of(".format-title"), "WEBM Settings")

            # Wide: the settings column 320 pixels beside the input column.
            inp, settings = p.rects(".input-section", ".settings-section")
            self.assertEqual(round(settings["width"]), 320)
            self.assertEqual(round(settings["top"]), round(inp["top"]))
            self.assertGreater(settings["left"], inp["right"])
            p.painted()
            shot = os.path.join(artefact_dir(), "page-main-1200x900.png")
            p.s.screenshot(shot)
            self.assertGreater(os.path.getsize(shot), 10000)

            # 700 pixels wide: one column, input first.
            p.set_window(700, 900)
            inp, settings = p.rects(".input-section", ".settings-section")
            self.assertGreaterEqual(settings["top"], inp["bottom"])
            self.assertEqual(round(settings["left"]), round(inp["left"]))
            self.assertEqual(round(settings["width"]), round(inp["width"]))
        self.run_page(body)

    def test_number_fields_read_their_text(self):
        # The web view lets letters into number fields; the digits before them must still count, a
        # text with no digits writes nothing, and the field shows the stored value once settled.
        # Each run starts on the tab it needs: a change made before the page has adopted a tab's
        # save would be built on the settings before it.
        gif = copy.deepcopy(STORED)
        gif["global"]["format"] = "gif"
        gif["formats"]["gif"]["inf_loop"] = False

        def size_and_loop(p):
            p.ready()
            expected = copy.deepcopy(gif)

            # Size field (empty, resizing on): "12abc" stores 12.
            p.keys(".size-input", "12abc")
            p.blur()
            expected["global"]["width"] = 12
            wait_until(lambda: p.on_disk() == expected and p.value(".size-input") == "12",
                       what="width 12 on disk and shown")

            # The GIF loop field: "3abc" stores 3.
            p.keys(".loop-input", BACKSPACE + "3abc")
            p.blur()
            expected["formats"]["gif"]["loop_count"] = 3
            wait_until(lambda: p.on_disk() == expected and p.value(".loop-input") == "3",
                       what="loop count 3 on disk and shown")

            # Emptied, then "-" and "5": -5, which the settings file cannot hold, so the save is
            # refused and the field shows the stored 0 (the emptied field's value) again.
            p.keys(".loop-input", BACKSPACE + "-5")
            expected["formats"]["gif"]["loop_count"] = 0
            wait_until(lambda: p.refusals() == 1, what="the refused save of -5")
            wait_until(lambda: p.on_disk() == expected and p.value(".loop-input") == "0",
                       what="loop count 0 on disk and shown")
            p.blur()
            self.assertEqual(p.value(".loop-input"), "0")
            self.assertEqual(p.on_disk(), expected)
            self.assertEqual(p.refusals(), 1)
        self.run_page(size_and_loop, gif)

        webm = copy.deepcopy(STORED)
        webm["formats"]["webm"]["webm_bitrate_auto"] = False

        def bitrate(p):
            p.ready()
            expected = copy.deepcopy(webm)
            # Emptied, then "1500kbps": 1500, not the fallback 1000 of an emptied field.
            p.keys(".bitrate-input", BACKSPACE * 4 + "1500kbps")
            p.blur()
            expected["formats"]["webm"]["webm_bitrate"] = 1500
            wait_until(lambda: p.on_disk() == expected and p.value(".bitrate-input") == "1500",
                       what="bitrate 1500 on disk and shown")
            self.assertEqual(p.refusals(), 0)
        self.run_page(bitrate, webm)

    def test_spacing_of_the_quality_slider_and_the_inline_information(self):
        def body(p):
            p.ready()
            # The quality slider: 10 pixels from the label and from its value.
            p.tab("WEBP")
            label, slider, value = p.rects(".quality-row .setting-label", ".quality-slider", ".quality-value")
            self.assertAlmostEqual(slider["left"] - label["right"], 10, delta=0.5)
            self.assertAlmostEqual(value["left"] - slider["right"], 10, delta=0.5)

            # The inline information stands 16 pixels from the name: in list items and in the one
            # clip's header.
            clips = tempfile.mkdtemp(prefix="vornak-clips-")
            try:
                one, two = os.path.join(clips, "one.mp4"), os.path.join(clips, "two.mp4")
                make_clip(one)
                make_clip(two)
                for paths, count in (([one, two], 2), ([one], 1)):
                    edges = p.s.drop(paths, lambda: (lambda e: e if len(e) == count else None)(
                        p.s.script(NAME_TO_INFO)), what="the information of %d clips" % count)
                    for name_right, info_left in edges:
                        self.assertAlmostEqual(info_left - name_right, 16, delta=0.5)
            finally:
                shutil.rmtree(clips, ignore_errors=True)
        self.run_page(body)

    def test_two_edits_while_a_save_runs_both_reach_the_file_and_the_screen(self):
        # The size typed, then "Preserve colors per frame" ticked, while the size's first save has
        # not answered: both changes are saved, and both are shown.
        gif = copy.deepcopy(STORED)
        gif["global"]["format"] = "gif"

        def body(p):
            p.ready()
            p.hold_saves()
            p.keys(".size-input", "640")
            wait_until(lambda: p.held_saves() == 1, what="the size's save held")
            p.s.click(".format-settings .checkbox-label")
            p.painted()
            self.assertEqual(p.held_saves(), 1)
            self.assertEqual(p.on_disk(), gif)
            p.release_saves()
            expected = copy.deepcopy(gif)
            expected["global"]["width"] = 640
            expected["formats"]["gif"]["use_better_colors"] = True
            # The size's first save, then one save that carries both changes.
            wait_until(lambda: p.answered_saves() == 2, what="two saves answered")
            p.adopted()
            self.assertEqual(p.on_disk(), expected)
            p.blur()
            p.painted()
            self.assertEqual(p.value(".size-input"), "640")
            self.assertTrue(p.s.script(
                "return document.querySelector('.format-settings .checkbox-input').checked"))
            self.assertEqual(p.refusals(), 0)
        self.run_page(body, gif)

    def test_edits_reach_the_settings_file_and_a_refused_value_springs_back(self):
        def body(p):
            p.ready()
            expected = copy.deepcopy(STORED)

            # A tab click saves the format.
            p.tab("WEBP")
            expected["global"]["format"] = "webp"
            wait_until(lambda: p.on_disk() == expected, what="format webp on disk")
            self.assertEqual(p.active_tabs(), ["WEBP"])
            # A change is built on the settings the page has adopted; wait for the tab's save.
            p.adopted()

            # The quality slider, one step at a time: each step is adopted once it is saved.
            for quality in (79, 78):
                p.keys(".quality-slider", ARROW_LEFT)
                expected["formats"]["webp"]["webp_quality"] = quality
                wait_until(lambda: p.on_disk() == expected, what="quality %d on disk" % quality)
                wait_until(lambda: p.text_of(".quality-value") == str(quality), what="quality %d shown" % quality)

            # GIF "Max colors".
            p.tab("GIF")
            expected["global"]["format"] = "gif"
            wait_until(lambda: p.on_disk() == expected, what="format gif on disk")
            p.adopted()
            p.s.click('.format-settings .setting-select option[value="64"]')
            expected["formats"]["gif"]["max_colors"] = 64
            wait_until(lambda: p.on_disk() == expected, what="64 colours on disk")
            # The file is written before the save's answer reaches the page, which then adopts it.
            wait_until(lambda: p.s.script(
                "return document.querySelector('.format-settings .setting-select').selectedOptions[0].textContent")
                == "64", what="64 colours shown")

            # "-5" in the (empty) size field: the save is refused, the file stays as it was and the
            # field shows the stored value again.
            before = p.raw()
            p.keys(".size-input", "-5")
            wait_until(lambda: "Failed to save settings:" in p.s.driver.output(), what="the refused save's warn line")
            self.assertEqual(p.raw(), before)
            # The page logs the refusal first and then shows the stored value again.
            wait_until(lambda: p.value(".size-input") == "", what="the size field back to the stored value")
            self.assertEqual(p.s.driver.output().count("Failed to save settings:"), 1)

            # Typing goes on from the stored value, one key at a time (each key's edit is shown once
            # it is saved, so a key typed before that would build on the older text).
            for typed, width in (("6", 6), ("4", 64), ("0", 640)):
                p.keys(".size-input", typed)
                expected["global"]["width"] = width
                wait_until(lambda: p.on_disk() == expected, what="width %d on disk" % width)
                wait_until(lambda: p.value(".size-input") == str(width), what="width %d shown" % width)
        self.run_page(body)


if __name__ == "__main__":
    unittest.main()
