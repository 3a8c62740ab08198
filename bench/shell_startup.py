#!/usr/bin/env python3
"""Benchmark (not a test) of the window: time from the program's start to the page's first script,
and the resident memory with the page idle.

    python3 bench/shell_startup.py [--bin build/bin] [--runs 5]

Start-up: WebKitWebDriver starts vornak-automation through a wrapper that notes the start time;
the page's navigation timing then gives the moment its module scripts had run
(performance.timeOrigin + domContentLoadedEventStart; module scripts run before that event).
Memory: the shipped vornak started directly; 5 s after its window appeared, the resident set of
the program itself and of the program with its WebKit processes (web, network) is read from /proc.
Each run has its own Xvfb and temporary HOME."""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import vornak_e2e as e2e  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    children = {}
    for p, ppid, _ in e2e.processes():
        children.setdefault(ppid, []).append(p)
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def startup_ms(env, workdir, binary):
    wrapper = os.path.join(workdir, "timed-program")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\ndate +%%s%%N > "%s/start"\nexec "%s" "$@"\n' % (workdir, binary))
    os.chmod(wrapper, 0o755)
    with e2e.Session(env, binary=wrapper, record_exit=False, close=False) as s:
        page_ms = e2e.wait_until(lambda: s.script(
            "var n = performance.getEntriesByType('navigation')[0];"
            "return n && n.domContentLoadedEventStart > 0 ? performance.timeOrigin + n.domContentLoadedEventStart : 0;"),
            what="the page's scripts")
        with open(os.path.join(workdir, "start")) as f:
            start_ms = int(f.read().strip()) / 1e6
        try:
            s.cmd("DELETE", "/window")
        except Exception:
            pass
    return page_ms - start_ms


def idle_memory(env, binary):
    with e2e.Program(env, binary) as program:
        program.wait_window()
        time.sleep(5)
        own = rss_kib(program.proc.pid)
        total = own + sum(rss_kib(p) for p in descendants(program.proc.pid) if e2e.alive(p))
        program.close()
    return own, total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=e2e.bin_dir())
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    times, own, total = [], [], []
    for _ in range(a.runs):
        with e2e.Xvfb() as display, e2e.TestHome() as home:
            env = home.env(display)
            times.append(startup_ms(env, home.path, os.path.join(a.bin, "vornak-automation")))
        with e2e.Xvfb() as display, e2e.TestHome() as home:
            o, t = idle_memory(home.env(display), os.path.join(a.bin, "vornak"))
            own.append(o)
            total.append(t)
    print("start to the page's first script: median %.0f ms (min %.0f, max %.0f, %d runs)"
          % (statistics.median(times), min(times), max(times), len(times)))
    print("resident memory, page idle: program %.1f MiB; with its WebKit processes %.1f MiB (medians)"
          % (statistics.median(own) / 1024, statistics.median(total) / 1024))


if __name__ == "__main__":
    main()
