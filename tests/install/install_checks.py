"""What an installed Vornak looks like, shared by the install-tree test and the package test.

The values come from the application configuration (config/app.json), as the build reads them.
CTest sets VORNAK_SOURCE_DIR and VORNAK_BUILD_DIR; the tests also run by hand from the repository
with ../../build as the build folder.
"""

import json
import os
import shutil
import stat
import struct
import subprocess
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


def source_dir():
    return os.environ.get("VORNAK_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", ".."))


def build_dir():
    return os.environ.get("VORNAK_BUILD_DIR") or os.path.join(source_dir(), "build")


def tool(variable, default):
    return os.environ.get(variable) or default


def config():
    with open(os.path.join(source_dir(), "config", "app.json")) as f:
        return json.load(f)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path + " is no PNG"
    return struct.unpack(">II", head[16:24])


def icons():
    """(size, source path) of each PNG icon the configuration's bundle names."""
    found = []
    for name in config()["bundle"]["icon"]:
        if name.endswith(".png"):
            path = os.path.join(source_dir(), name)
            width, height = png_size(path)
            assert width == height, path + " is not square"
            found.append((width, path))
    return found


def sidecar_names():
    return [os.path.basename(p) for p in config()["bundle"]["externalBin"]]


def program_dir():
    """The program's own folder under the prefix, beside its sidecars."""
    return os.path.join("lib", config()["package"]["packageName"])


def expected_tree():
    """Every file and link under the prefix, relative to it (folders left out)."""
    ident = config()["identifier"]
    tree = {os.path.join("bin", "vornak"), os.path.join("bin", "vornak-headless"),
            os.path.join("share", "applications", ident + ".desktop"),
            os.path.join("share", "metainfo", ident + ".metainfo.xml")}
    for name in ["vornak", "vornak-headless"] + sidecar_names():
        tree.add(os.path.join(program_dir(), name))
    for size, _ in icons():
        tree.add(os.path.join("share", "icons", "hicolor", "%dx%d" % (size, size), "apps", ident + ".png"))
    return tree


def listing(root):
    """Files and links under a folder, relative to it."""
    found = set()
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def desktop_entry(path):
    """The keys of a desktop file's [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]":
                k, v = line.split("=", 1)
                keys[k.strip()] = v.strip()
    return keys


def check_tree(test, prefix, build=None):
    """Checks an installed tree under `prefix` (a unittest.TestCase reports the failures)."""
    cfg = config()
    test.assertEqual(sorted(listing(prefix)), sorted(expected_tree()), "the installed tree under " + prefix)

    # The program and the headless host are real executables in their folder; bin/ holds only
    # relative links to them, so that the program's folder (from its real path) is its own and the
    # sidecars never come onto PATH.
    for name in ("vornak", "vornak-headless"):
        real = os.path.join(prefix, program_dir(), name)
        test.assertFalse(os.path.islink(real), real)
        test.assertTrue(is_elf(real) and os.access(real, os.X_OK), real)
        link = os.path.join(prefix, "bin", name)
        test.assertTrue(os.path.islink(link), link)
        test.assertEqual(os.readlink(link), os.path.join("..", program_dir(), name))
        if build:
            dynamic = subprocess.run(["readelf", "-d", real], capture_output=True, text=True, check=True).stdout
            test.assertNotIn(os.path.realpath(build), dynamic, "a library search path into the build folder")

    # Each sidecar is a real program, or a link to one outside the build folder (the system's).
    for name in sidecar_names():
        path = os.path.join(prefix, program_dir(), name)
        if os.path.islink(path):
            target = os.readlink(path)
            test.assertTrue(os.path.isabs(target), "%s -> %s" % (path, target))
            if build:
                test.assertFalse(os.path.realpath(target).startswith(os.path.realpath(build) + os.sep), target)
        real = os.path.realpath(path)
        test.assertTrue(os.path.isfile(real) and os.access(real, os.X_OK), "%s -> %s" % (path, real))
        test.assertTrue(is_elf(real), real)

    ident = cfg["identifier"]
    for size, source in icons():
        path = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", ident + ".png")
        with open(path, "rb") as a, open(source, "rb") as b:
            test.assertEqual(a.read(), b.read(), path)
        test.assertEqual(png_size(path), (size, size))

    for path in listing(prefix):
        full = os.path.join(prefix, path)
        if not os.path.islink(full):
            mode = stat.S_IMODE(os.stat(full).st_mode)
            test.assertEqual(mode, 0o755 if path.startswith(program_dir()) else 0o644, "%s: %o" % (path, mode))

    check_desktop_entry(test, prefix)
    check_metainfo(test, prefix)


def check_desktop_entry(test, prefix):
    cfg = config()
    path = os.path.join(prefix, "share", "applications", cfg["identifier"] + ".desktop")
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    test.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""), "desktop-file-validate")
    keys = desktop_entry(path)
    test.assertEqual(keys.get("Type"), "Application")
    test.assertEqual(keys.get("Name"), cfg["productName"])
    test.assertEqual(keys.get("Comment"), cfg["package"]["description"])
    test.assertEqual(keys.get("Icon"), cfg["identifier"])
    test.assertIn("Video", keys.get("Categories", "").split(";"))
    test.assertIn("AudioVideo", keys.get("Categories", "").split(";"))
    test.assertNotIn("MimeType", keys)
    # The program takes no files on its command line: no field codes, just the command on PATH
    # that this prefix's bin/ provides.
    test.assertEqual(keys.get("Exec"), "vornak")
    test.assertTrue(os.path.exists(os.path.join(prefix, "bin", keys["Exec"])))
    test.assertEqual(keys.get("Terminal"), "false")


def check_metainfo(test, prefix):
    cfg = config()
    path = os.path.join(prefix, "share", "metainfo", cfg["identifier"] + ".metainfo.xml")
    root = ET.parse(path).getroot()
    test.assertEqual(root.tag, "component")
    test.assertEqual(root.get("type"), "desktop-application")
    test.assertEqual(root.findtext("id"), cfg["identifier"])
    test.assertEqual(root.findtext("name"), cfg["productName"])
    test.assertEqual(root.find("launchable").text, cfg["identifier"] + ".desktop")
    test.assertEqual(root.findtext("summary"), cfg["package"]["description"])
    if shutil.which("appstreamcli"):
        # Strict: every issue fails but the pedantic hints, and the one remark that an identifier of
        # two parts ("app.vornak") is no full reverse domain name: the identifier is the program's own.
        result = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict",
                                 "--override=cid-desktopapp-is-not-rdns=pedantic", path],
                                capture_output=True, text=True)
        test.assertEqual(result.returncode, 0, result.stdout + result.stderr)


def headless_lines(binary, lines, env, timeout=300):
    """Runs the headless host on these input lines; returns (exit code, output lines as JSON or text)."""
    result = subprocess.run([binary], input="".join(json.dumps(l) + "\n" for l in lines), env=env,
                            capture_output=True, text=True, timeout=timeout)
    out = []
    for line in result.stdout.splitlines():
        out.append(json.loads(line) if line.startswith("{") else line)
    return result.returncode, out, result.stderr
