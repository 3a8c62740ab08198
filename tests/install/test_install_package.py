"""`cpack -G DEB` from the build: the package's name, control fields and dependencies, its file
list, and its contents unpacked with `dpkg-deb -x` into a temporary root (nothing is installed on
the machine). CPack works in a temporary folder of its own (-B), not in the build folder."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import install_checks as checks
from vornak_e2e import TestHome

# What the installed program needs at run time beyond the libraries it links: the sidecars'
# packages, the GStreamer plugins of the page's video preview, and the opener of folders and
# web addresses.
RUNTIME_PROGRAMS = {"ffmpeg", "gifsicle", "xdg-utils", "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad",
                    "gstreamer1.0-plugins-ugly", "gstreamer1.0-libav"}


def run(*cmd, **kw):
    return subprocess.run(list(cmd), capture_output=True, text=True, check=True, **kw).stdout


def owners(paths):
    """The Debian package that holds each file (merged /usr: either spelling of the path), in one query."""
    spellings = {}
    for path in paths:
        for p in (path, os.path.realpath(path)):
            spellings.setdefault(p, path)
            spellings.setdefault(p[len("/usr"):] if p.startswith("/usr/") else "/usr" + p, path)
    result = subprocess.run(["dpkg-query", "-S"] + sorted(spellings), capture_output=True, text=True)
    found = {}
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        if path in spellings and "," not in package:
            found[spellings[path]] = package.split(":")[0]
    missing = sorted(set(paths) - set(found))
    assert not missing, "no package holds " + ", ".join(missing)
    return found


def linked_libraries(binary):
    """The files of the libraries a program names itself (its NEEDED entries), as the loader finds them."""
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", binary)))
    found = {}
    for line in run("ldd", binary).splitlines():
        m = re.match(r"\s*(\S+) => (/\S+)", line)
        if m and m.group(1) in needed:
            found[m.group(1)] = m.group(2)
    assert set(found) == needed, "the loader finds no %s" % sorted(needed - set(found))
    return set(found.values())


def depends_names(field):
    names = set()
    for entry in field.split(","):
        alternatives = [a.strip().split(" ")[0].split(":")[0] for a in entry.split("|")]
        names.add(alternatives[0])
    return names


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vornak-deb-")
        out = os.path.join(cls.tmp, "out")
        config = os.path.join(checks.build_dir(), "CPackConfig.cmake")
        result = subprocess.run([checks.tool("VORNAK_CPACK", "cpack"), "-G", "DEB", "-B", out, "--config", config],
                                capture_output=True, text=True, cwd=cls.tmp)
        if result.returncode != 0:
            raise RuntimeError("cpack failed:\n" + result.stdout + result.stderr)
        cfg = checks.config()
        arch = run("dpkg", "--print-architecture").strip()
        cls.deb = os.path.join(out, "%s_%s_%s.deb" % (cfg["package"]["packageName"], cfg["version"], arch))
        cls.arch = arch
        cls.root = os.path.join(cls.tmp, "root")
        if os.path.exists(cls.deb):
            run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def fields(self):
        self.assertTrue(os.path.isfile(self.deb), "no " + os.path.basename(self.deb) + " in " +
                        str(os.listdir(os.path.dirname(self.deb))))
        text = run("dpkg-deb", "-f", self.deb)
        fields, key = {}, None
        for line in filter(None, text.splitlines()):
            if line.startswith(" ") and key:
                fields[key] += "\n" + line
            else:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        return fields

    def test_control_fields_come_from_the_configuration(self):
        cfg = checks.config()
        f = self.fields()
        self.assertEqual(f["Package"], cfg["package"]["packageName"])
        self.assertEqual(f["Version"], cfg["version"])
        self.assertEqual(f["Architecture"], self.arch)
        self.assertEqual(f["Maintainer"], ", ".join(cfg["package"]["authors"]))
        self.assertEqual(f["Description"].splitlines()[0], cfg["package"]["description"])
        self.assertEqual(f["Section"], "video")

    def test_depends_on_exactly_the_run_time_packages(self):
        f = self.fields()
        libraries = set()
        for name in checks.listing(self.root):
            path = os.path.join(self.root, name)
            if not os.path.islink(path) and checks.is_elf(path):
                libraries |= linked_libraries(path)
        linked = set(owners(sorted(libraries)).values())
        self.assertIn("libwebkit2gtk-4.1-0", linked)
        self.assertIn("libgtk-3-0", linked)
        self.assertEqual(sorted(depends_names(f["Depends"])), sorted(linked | RUNTIME_PROGRAMS), f["Depends"])
        # The libraries' entries come from dpkg-shlibdeps, with the versions the build needs.
        self.assertRegex(f["Depends"], r"libc6 \(>= [0-9.]+\)")

    def test_file_list_is_the_install_tree_under_usr(self):
        self.fields()
        entries, folders = {}, set()
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            parts = line.split(None, 5)
            self.assertEqual(parts[1], "root/root", line)
            name, _, target = parts[5].partition(" -> ")
            name = os.path.normpath(name)
            if parts[0].startswith("d"):
                folders.add(name)
            else:
                entries[name] = target or None
        expected = {os.path.normpath(os.path.join("./usr", p)) for p in checks.expected_tree()}
        self.assertEqual(sorted(entries), sorted(expected))
        # No folder beyond those that hold the files.
        self.assertEqual(sorted(d for d in folders if d != "." and not any(e.startswith(d + "/") for e in expected)),
                         [])
        # The sidecars are links to the system's programs, whose packages the package depends on.
        depends = depends_names(self.fields()["Depends"])
        for name in checks.sidecar_names():
            target = entries[os.path.normpath(os.path.join("./usr", checks.program_dir(), name))]
            self.assertIsNotNone(target, name + " is no link")
            self.assertTrue(target.startswith("/usr/bin/"), target)
            self.assertIn(owners([target])[target], depends, target)

    def test_unpacked_package_is_the_install_tree_and_runs(self):
        self.fields()
        prefix = os.path.join(self.root, "usr")
        checks.check_tree(self, prefix)
        with TestHome() as home:
            env = home.env(":0")
            env.pop("DISPLAY")
            clip = os.path.join(home.path, "clip.mp4")
            subprocess.run([os.path.join(prefix, checks.program_dir(), "ffmpeg"), "-v", "error", "-f", "lavfi",
                            "-i", "testsrc=size=160x120:rate=10:duration=1", "-pix_fmt", "yuv420p", "-y", clip],
                           check=True)
            code, lines, err = checks.headless_lines(os.path.join(prefix, "bin", "vornak-headless"), [
                {"id": 1, "cmd": "get_video_info", "args": {"inputPath": clip}}], env)
            self.assertEqual(code, 0, err)
            reply = next(l for l in lines if isinstance(l, dict) and l.get("id") == 1)
            self.assertIn("ok", reply, reply)
            self.assertEqual(reply["ok"]["width"], 160, reply)


if __name__ == "__main__":
    unittest.main(verbosity=2)
