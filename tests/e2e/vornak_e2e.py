"""End-to-end helpers for the real Vornak window (Python standard library only).

Each test starts its own X server, its own temporary HOME/XDG folders and either the program
itself or WebKitWebDriver driving `vornak-automation`:

    from vornak_e2e import Session, Xvfb, TestHome, bin_dir

    with Xvfb() as display, TestHome() as home:
        env = home.env(display)                       # HOME, XDG_*, DISPLAY, sandbox off, private GST_REGISTRY
        with Session(env) as s:                       # WebKitWebDriver + vornak-automation (its window)
            s.wait_for_css('#root')
            settings = s.invoke('load_settings')      # a page call through the native bridge; raises
                                                      # PageError(text) when the call is rejected
            events = s.listen('conversion-progress')  # collect events in the page
            s.invoke('convert_to_gif', {...})
            s.collected(events)                       # the events' {event, id, payload} so far
            s.test_api('queueDialogAnswer', ['/tmp/a.mp4'])   # window.__vornakTest (automation build)
            s.script('return document.title')        # any synchronous script
            s.click('.convert-btn')                   # find by CSS and click
        print(s.exit_code)                            # the program's exit code once it has ended

`Session(env, binary=..., close=False)` keeps the window open at the end of the `with` block;
`s.close_window()` sends WM_DELETE_WINDOW as a window manager does and waits for the program to end.
Without WebDriver: `Program(env)` starts `vornak` itself (`.wait_window()`, `.geometry()`, `.close()`).

The folder of the executables comes from VORNAK_TEST_BIN_DIR (CTest sets it) or ../../build/bin.
"""

import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

TIMEOUT = 120  # seconds; generous for a loaded 2-core machine


def bin_dir():
    d = os.environ.get("VORNAK_TEST_BIN_DIR")
    if d:
        return d
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin")


def wait_until(condition, timeout=TIMEOUT, interval=0.1, what="a condition"):
    """Polls `condition` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    """A private X server on a free display (Xvfb picks it: -displayfd)."""

    def __init__(self, size="1600x1200x24"):
        self.size = size
        self.proc = None
        self.display = None

    def __enter__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", self.size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        with os.fdopen(r, "rb") as f:
            while not data.endswith(b"\n"):
                chunk = f.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                data += chunk
        self.display = ":" + data.decode().strip()
        return self.display

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class TestHome:
    """Temporary HOME with XDG folders; removed at the end."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="vornak-e2e-")
        self.home = os.path.join(self.path, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        for d in (self.config, self.data):
            os.makedirs(d)
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)

    def settings_file(self):
        return os.path.join(self.config, "app.vornak", "settings.json")

    def write_settings(self, value):
        os.makedirs(os.path.dirname(self.settings_file()), exist_ok=True)
        with open(self.settings_file(), "w") as f:
            f.write(value if isinstance(value, str) else json.dumps(value, indent=2))

    def log_file(self):
        return os.path.join(self.data, "app.vornak", "logs", "Vornak.log")

    def env(self, display, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.path,
            "DISPLAY": display,
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "NO_AT_BRIDGE": "1",
            "GST_REGISTRY": os.path.join(self.path, "gst-registry.bin"),
            "LIBGL_ALWAYS_SOFTWARE": "1",
        })
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra)
        return env


# ---- X11 from outside: finding the window, its geometry, closing it as a window manager does ----

def find_windows(env, title="Vornak", pid=None):
    """Ids of mapped windows whose name is exactly `title` (and of that process, when given)."""
    cmd = ["xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"]
    if pid is not None:
        cmd[2:2] = ["--pid", str(pid)]
    out = subprocess.run(cmd, env=env, capture_output=True, text=True).stdout
    return [int(w) for w in out.split()]


def geometry(env, window):
    """(width, height) of a window, from xwininfo."""
    out = subprocess.run(["xwininfo", "-id", str(window)], env=env, capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in out.splitlines():
        line = line.strip()
        if ":" in line:
            k, v = line.split(":", 1)
            fields[k.strip()] = v.strip()
    return int(fields["Width"]), int(fields["Height"])


def window_name(env, window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], env=env, capture_output=True,
                          text=True).stdout.strip()


def resize(env, window, width, height):
    subprocess.run(["xdotool", "windowsize", str(window), str(width), str(height)], env=env, check=True)


def send_wm_delete(env, window):
    """Sends WM_DELETE_WINDOW (the close button's request) to a window, through libX11."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError("cannot open display " + env["DISPLAY"])
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


# ---- Processes ----

def processes():
    """(pid, parent pid, command name) of every process now running."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.find("(") + 1:stat.rfind(")")]
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        found.append((int(entry), ppid, comm))
    return found


def children_named(pid, names=("ffmpeg", "shrinkle")):
    """Pids of the process's direct children with one of these names."""
    return [p for p, ppid, comm in processes() if ppid == pid and comm in names]


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        return state != "Z"
    except OSError:
        return False


class Program:
    """`vornak` (or another build) started directly, with its output captured."""

    def __init__(self, env, binary=None):
        self.env = env
        self.binary = binary or os.path.join(bin_dir(), "vornak")
        self.proc = None
        self.window = None

    def __enter__(self):
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=self.out, stderr=self.err)
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out.close()
        self.err.close()

    def wait_window(self, title="Vornak"):
        def found():
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended with %s: %s" % (self.proc.returncode, self.stderr()))
            ws = find_windows(self.env, title, self.proc.pid)
            return ws[0] if ws else None
        self.window = wait_until(found, what="the window")
        return self.window

    def geometry(self):
        return geometry(self.env, self.window)

    def close(self, timeout=TIMEOUT):
        send_wm_delete(self.env, self.window)
        return self.wait(timeout)

    def wait(self, timeout=TIMEOUT):
        return self.proc.wait(timeout)

    def stdout(self):
        self.out.seek(0)
        return self.out.read().decode(errors="replace")

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")


# ---- WebDriver ----

class WebDriverError(Exception):
    pass


class PageError(Exception):
    """A page call that the native side rejected; .text is the rejection as the page saw it."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class WebDriver:
    """A small W3C WebDriver client for WebKitWebDriver on a loopback port."""

    def __init__(self, env):
        self.port = free_port()
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.base = "http://127.0.0.1:%d" % self.port
        wait_until(self._ready, what="WebKitWebDriver")

    def _ready(self):
        if self.proc.poll() is not None:
            raise RuntimeError("WebKitWebDriver ended: " + self.output())
        try:
            self.request("GET", "/status", timeout=5)
            return True
        except (OSError, WebDriverError):
            return False

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def request(self, method, path, body=None, timeout=TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                answer = json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            text = e.read().decode(errors="replace")
            try:
                value = json.loads(text).get("value", {})
                raise WebDriverError("%s: %s" % (value.get("error"), value.get("message"))) from None
            except ValueError:
                raise WebDriverError("HTTP %d: %s" % (e.code, text)) from None
        return answer.get("value")

    def quit(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# Page-side helpers installed by Session.install_helpers(); they use the raw bridge so that tests
# see exactly what the native side answers.
_HELPERS = r"""
if (!window.__e2e) {
  window.__e2e = { events: {}, nextHandler: 900000 };
  // The program's page posts through window.__vornakPost (its own document only); another page in
  // the window has the bare handler.
  window.__e2e.post = window.__vornakPost || function (text) {
    return window.webkit.messageHandlers.vornak.postMessage(text);
  };
  window.__e2e.invoke = function (cmd, args) {
    return window.__e2e.post(JSON.stringify({ cmd: cmd, args: args || {} }))
      .then(function (r) { return { ok: true, value: typeof r === 'string' ? JSON.parse(r) : r }; },
            function (e) { return { ok: false, error: e instanceof Error ? e.message : String(e),
                                    kind: e instanceof Error ? 'Error' : typeof e }; });
  };
  if (!window.__vornakIpc) window.__vornakIpc = { deliver: function () {} };
  var original = window.__vornakIpc.deliver.bind(window.__vornakIpc);
  window.__vornakIpc.deliver = function (handler, event) {
    var list = window.__e2e.events[handler];
    if (list) list.push(event); else original(handler, event);
  };
}
"""


class Session:
    """A WebDriver session on the automation build: the program's real window."""

    def __init__(self, env, binary=None, args=(), close=True, record_exit=True):
        self.env = env
        self.binary = binary or os.path.join(bin_dir(), "vornak-automation")
        self.args = list(args)
        self.close_at_end = close
        self.record_exit = record_exit
        self.exit_code = None
        self.pid = None
        self._dir = tempfile.mkdtemp(prefix="vornak-wd-")

    def __enter__(self):
        target = self.binary
        if self.record_exit:
            # A wrapper that records the program's pid and exit code (the driver starts the program).
            target = os.path.join(self._dir, "run-program")
            with open(target, "w") as f:
                f.write('#!/bin/sh\necho $$ > "%s/pid"\n"%s" "$@"\necho $? > "%s/exit"\n'
                        % (self._dir, self.binary, self._dir))
            os.chmod(target, 0o755)
        self.driver = WebDriver(self.env)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": target, "args": self.args}}}}
        try:
            value = self.driver.request("POST", "/session", caps)
        except Exception:
            self.driver.quit()
            raise
        self.id = value["sessionId"]
        if self.record_exit:
            self.pid = wait_until(lambda: self._read("pid"), what="the program's pid")
            # The shell script's pid is the program's parent.
            self.program_pid = wait_until(lambda: self._child_of(int(self.pid)), what="the program")
        return self

    def _read(self, name):
        try:
            with open(os.path.join(self._dir, name)) as f:
                return f.read().strip() or None
        except OSError:
            return None

    def _child_of(self, pid):
        return next((p for p, ppid, _ in processes() if ppid == pid), None)

    def __exit__(self, *exc):
        if exc[0] is not None:
            # A failing test shows what the program logged last (its output goes to the driver's log).
            lines = self.driver.output().splitlines()
            sys.stderr.write("---- the program's last %d log lines ----\n" % min(len(lines), 80))
            sys.stderr.write("\n".join(line[:300] for line in lines[-80:]) + "\n----\n")
        try:
            if self.close_at_end and self.exit_code is None:
                try:
                    self.close_window()
                except Exception:
                    pass
            try:
                self.driver.request("DELETE", "/session/" + self.id, timeout=30)
            except Exception:
                pass  # "no such window" once the program has ended
        finally:
            self.driver.quit()
            if self.record_exit and self.program_pid and alive(self.program_pid):
                os.kill(self.program_pid, signal.SIGKILL)
            shutil.rmtree(self._dir, ignore_errors=True)

    # -- WebDriver commands --
    def cmd(self, method, path, body=None, timeout=TIMEOUT):
        return self.driver.request(method, "/session/%s%s" % (self.id, path), body, timeout)

    def script(self, source, *args):
        return self.cmd("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args, timeout=TIMEOUT):
        """`source` ends by calling done(value); `done` is the last argument."""
        self.cmd("POST", "/timeouts", {"script": int(timeout * 1000)})
        wrapped = "var done = arguments[arguments.length - 1];\n" + source
        return self.cmd("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout + 30)

    def find_css(self, selector):
        value = self.cmd("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(value.values()))

    def wait_for_css(self, selector, timeout=TIMEOUT):
        def found():
            try:
                return self.find_css(selector)
            except WebDriverError:
                return None
        return wait_until(found, timeout, 0.25, "element " + selector)

    def click(self, selector):
        self.cmd("POST", "/element/%s/click" % self.wait_for_css(selector), {})

    def text(self, selector):
        return self.cmd("GET", "/element/%s/text" % self.wait_for_css(selector))

    def title(self):
        return self.cmd("GET", "/title")

    def url(self):
        return self.cmd("GET", "/url")

    def screenshot(self, path):
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    # -- The page bridge --
    def install_helpers(self):
        wait_until(lambda: self.script("return document.readyState") == "complete", what="the page")
        self.script(_HELPERS)

    def call(self, cmd, args=None, timeout=TIMEOUT):
        """The raw outcome of a page call: {"ok": true, "value": ...} or {"ok": false, "error": text, "kind": ...}."""
        self.install_helpers()
        return self.async_script("window.__e2e.invoke(arguments[0], arguments[1]).then(done);", cmd, args or {},
                                 timeout=timeout)

    def invoke(self, cmd, args=None, timeout=TIMEOUT):
        r = self.call(cmd, args, timeout)
        if not r["ok"]:
            raise PageError(r["error"])
        return r["value"]

    def listen(self, event):
        """Subscribes the page to an event; returns the handle for collected()."""
        self.install_helpers()
        handler = self.script("return window.__e2e.nextHandler++;")
        self.script("window.__e2e.events[arguments[0]] = [];", handler)
        self.invoke("plugin:event|listen", {"event": event, "target": {"kind": "Any"}, "handler": handler})
        return handler

    def collected(self, handler):
        return self.script("return window.__e2e.events[arguments[0]];", handler)

    def drop(self, paths, arrived, what="the dropped files"):
        """Drops `paths` on the window until `arrived()` holds. The page starts listening for drops
        with a call of its own after it has drawn the drop zone, so on a loaded machine a drop made
        right after start-up can come before anyone listens; a later drop replaces it."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            self.test_api("dropPaths", list(paths))
            try:
                return wait_until(arrived, timeout=10, what=what)
            except TimeoutError:
                if time.monotonic() > deadline:
                    raise

    def test_api(self, name, *args):
        """Calls window.__vornakTest[name](...args) and waits for it."""
        return self.async_script(
            "window.__vornakTest[arguments[0]].apply(null, arguments[1]).then(done, function (e) { done({error: String(e)}); });",
            name, list(args))

    # -- The window from outside --
    def window(self):
        return wait_until(lambda: (find_windows(self.env, "Vornak", self.program_pid) or [None])[0],
                          what="the window")

    def close_window(self, timeout=TIMEOUT):
        """WM_DELETE_WINDOW to the window; waits for the program's exit code."""
        send_wm_delete(self.env, self.window())
        return self.wait_exit(timeout)

    def wait_exit(self, timeout=TIMEOUT):
        code = wait_until(lambda: self._read("exit"), timeout, what="the program's end")
        self.exit_code = int(code)
        return self.exit_code
