"""`cmake --install` into a temporary prefix: the tree, the desktop entry and the metainfo, the
installed program's window, and a conversion through the installed headless host and sidecars."""

import os
import shutil
import subprocess
import tempfile
import unittest

import install_checks as checks
from vornak_e2e import Program, TestHome, Xvfb


class InstallTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        result = subprocess.run([checks.tool("VORNAK_CMAKE", "cmake"), "--install", checks.build_dir(),
                                 "--prefix", cls.prefix], capture_output=True, text=True)
        if result.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + result.stdout + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_tree_holds_the_program_its_sidecars_the_desktop_entry_and_icons(self):
        checks.check_tree(self, self.prefix, build=checks.build_dir())

    def test_installed_program_opens_its_window(self):
        with Xvfb() as display, TestHome() as home:
            with Program(home.env(display), binary=os.path.join(self.prefix, "bin", "vornak")) as program:
                window = program.wait_window()
                # Started through bin/'s link, the program runs from its own folder.
                self.assertEqual(os.path.realpath("/proc/%d/exe" % program.proc.pid),
                                 os.path.realpath(os.path.join(self.prefix, checks.program_dir(), "vornak")))
                # The desktop finds the window's entry by the window's class.
                entry = checks.desktop_entry(os.path.join(self.prefix, "share", "applications",
                                                          checks.config()["identifier"] + ".desktop"))
                wm_class = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], env=program.env,
                                          capture_output=True, text=True, check=True).stdout
                self.assertEqual(wm_class.split("=", 1)[1].split(",")[-1].strip().strip('"'),
                                 entry["StartupWMClass"], wm_class)
                self.assertEqual(program.close(), 0, program.stderr())

    def test_installed_headless_host_converts_with_the_installed_sidecars(self):
        with TestHome() as home:
            env = home.env(":0")
            env.pop("DISPLAY")
            clip = os.path.join(home.path, "clip.mp4")
            subprocess.run([os.path.join(self.prefix, checks.program_dir(), "ffmpeg"), "-v", "error", "-f", "lavfi",
                            "-i", "testsrc=size=160x120:rate=10:duration=1", "-pix_fmt", "yuv420p", "-y", clip],
                           check=True)
            out = os.path.join(home.path, "out.gif")
            code, lines, err = checks.headless_lines(os.path.join(self.prefix, "bin", "vornak-headless"), [
                {"id": 1, "cmd": "convert_to_gif",
                 "args": {"inputPath": clip, "outputPath": out,
                          "settings": {"fps": 5, "format": "gif", "compression": "low"}}}], env)
            self.assertEqual(code, 0, err)
            replies = [l for l in lines if isinstance(l, dict) and l.get("id") == 1]
            self.assertEqual(len(replies), 1, lines)
            self.assertIn("ok", replies[0], replies[0])
            self.assertTrue(replies[0]["ok"]["success"], replies[0])
            steps = {l["payload"]["step"] for l in lines if isinstance(l, dict) and l.get("event")}
            # FFmpeg made the GIF and shrinkle compressed it.
            self.assertLessEqual({"Creating GIF", "Compressing GIF (low)", "Compression completed"}, steps)
            with open(out, "rb") as f:
                self.assertEqual(f.read(6), b"GIF89a")


if __name__ == "__main__":
    unittest.main(verbosity=2)
