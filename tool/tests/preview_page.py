#!/usr/bin/env python3
"""The preview page in headless Chromium, driven through chromedriver.

    preview_page.py --tool PATH/dravelin [--size WxH] [--screenshot FILE]

Starts `dravelin preview` on a small testcard and checks what a person does
on the page: keyboard steps of the slider, a drag of the centre (the hole
follows it), the copy-command field (its render line, run, gives the frame
shown), "rendering…" while a frame is on its way, play, the render time, and
what the page says once the server has stopped. With --screenshot it saves the page.

Chromium and chromedriver are found on PATH, or named by DRAVELIN_CHROMIUM
and DRAVELIN_CHROMEDRIVER. Exits 77 (skipped) when either is missing, except
in CI (CI set in the environment), where that fails.
"""

import argparse
import base64
import json
import os
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SKIPPED = 77
CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--window-size=1280,900", "--hide-scrollbars",
]
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the W3C key of an element reference


def find(variable, names):
    given = os.environ.get(variable)
    if given:
        return given if shutil.which(given) else None
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http(method, url, body=None, timeout=60):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=timeout) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def png_rgba(data):
    """The samples of an 8-bit RGBA, non-interlaced PNG, row by row."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"not an 8-bit RGBA PNG without interlacing: {header}")
    raw, stride = zlib.decompress(idat), width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - 4] if i >= 4 else 0
            up = previous[i]
            corner = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (row[i] + guess) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, b"".join(rows)


class Browser:
    """One chromedriver session on a fresh profile."""

    def __init__(self, chromium, chromedriver, profile):
        port = free_port()
        self.driver = subprocess.Popen([chromedriver, f"--port={port}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        for _ in range(200):
            try:
                if http("GET", self.base + "/status", timeout=2)[0] == 200:
                    break
            except OSError:
                time.sleep(0.05)
        args = CHROMIUM_FLAGS + [f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        status, body = http("POST", self.base + "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": chromium, "args": args}}}})
        if status != 200:
            self.driver.kill()
            raise RuntimeError(f"chromedriver refused a session: {body[:300]!r}")
        self.session = f"{self.base}/session/{json.loads(body)['value']['sessionId']}"

    def call(self, method, path, body=None):
        status, reply = http(method, self.session + path, body)
        value = json.loads(reply)["value"] if reply else None
        if status != 200:
            raise RuntimeError(f"{method} {path}: {value}")
        return value

    def run(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def element(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        return found[ELEMENT]

    def keys(self, css, text):
        self.call("POST", f"/element/{self.element(css)}/value", {"text": text})

    def click(self, css):
        self.call("POST", f"/element/{self.element(css)}/click", {})

    def drag(self, css, points):
        """Presses at the first point, moves through the others and lets go;
        points are fractions of the element's box."""
        box = self.run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                       "return [r.left, r.top, r.width, r.height];", css)
        at = [{"type": "pointerMove", "duration": 50, "origin": "viewport",
               "x": int(box[0] + fx * box[2]), "y": int(box[1] + fy * box[3])}
              for fx, fy in points]
        actions = [at[0], {"type": "pointerDown", "button": 0}]
        for move in at[1:]:
            actions += [move, {"type": "pause", "duration": 30}]
        actions.append({"type": "pointerUp", "button": 0})
        self.call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": actions}]})

    def until(self, script, timeout=30):
        """The script's first true value, or None if it has none in time."""
        end = time.time() + timeout
        while time.time() < end:
            value = self.run(script)
            if value:
                return value
            time.sleep(0.05)
        return None

    def wait(self, script, what, timeout=30):
        value = self.until(script, timeout)
        if not value:
            raise AssertionError(f"timed out waiting for {what}")
        return value

    def close(self):
        try:
            self.call("DELETE", "")
        finally:
            self.driver.terminate()
            self.driver.wait(10)


# The full-resolution frame for the settings on screen has been shown.
SETTLED = """
const shown = document.body.dataset.shown || '';
return shown.includes('downsample=1') &&
       shown.includes('completion=' + completionText() + '&') &&
       shown.includes('center=' + encodeURIComponent(cx + ',' + cy)) ? shown : null;
"""

BUSY_IS = "return document.getElementById('busy').textContent === '{}';"

ALPHA_AT = """
const img = document.getElementById('frame');
const canvas = document.createElement('canvas');
canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
const g = canvas.getContext('2d');
g.drawImage(img, 0, 0);
return arguments[0].map(([x, y]) => g.getImageData(x, y, 1, 1).data[3]);
"""


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        self.count += 0 if ok else 1


def check_keys(browser, check, width, height):
    # Keyboard steps on the slider, over no background.
    browser.click("#background option[value=none]")
    browser.keys("#completion", "\ue014" * 3)  # ArrowRight
    check(browser.run("return slider.value") == "0.3", "three arrow keys step to 0.3 %")
    browser.keys("#completion", "\ue010")  # End
    check(browser.run("return completionText()") == "1", "End runs completion to 100 %")
    browser.wait(SETTLED, "the frame at 100 %")
    check(browser.run(ALPHA_AT, [[5, 5], [width - 5, height - 5]]) == [0, 0],
          "at 100 % the layer is gone")
    browser.keys("#completion", "\ue011")  # Home


def check_drags(browser, check, width, height):
    # Completion at 40 % by dragging the slider, then the centre dragged
    # across the picture.
    browser.drag("#completion", [(0.1, 0.5), (0.3, 0.5), (0.4, 0.5)])
    completion = float(browser.run("return completionText()"))
    check(0.3 < completion < 0.5, f"the dragged slider is near 40 % ({completion})")
    browser.drag("#frame", [(0.25, 0.3), (0.5, 0.45), (0.7, 0.6)])
    shown = browser.wait(SETTLED, "the frame after the drag")
    cx, cy = browser.run("return [cx, cy]")
    check(abs(cx - 0.7 * width) <= 2 and abs(cy - 0.6 * height) <= 2,
          f"the centre follows the drag to ({cx}, {cy})")
    marker = browser.run("const m = document.getElementById('marker');"
                         "return [m.hidden, m.style.left, m.style.top];")
    check(marker[0] is False and abs(float(marker[1][:-1]) - 70) < 0.5,
          f"the marker is at the centre ({marker})")
    hole, start, corner = browser.run(ALPHA_AT, [[cx, cy], [int(0.25 * width),
                                                          int(0.3 * height)], [2, 2]])
    check(hole == 0, "a hole at the dragged point")
    check(start == 255 and corner == 255, "no hole where the drag began, nor far away")
    browser.keys("#frame", "\ue014\ue015")  # ArrowRight, ArrowDown
    moved = browser.run("return [cx, cy]")
    step = round(width / 100)
    check(moved == [cx + step, cy + step], f"arrow keys move the centre by 1 % ({moved})")
    browser.keys("#frame", "\ue012\ue013")  # ArrowLeft, ArrowUp
    browser.wait(SETTLED, "the frame after the keys")
    timing = browser.run("return document.getElementById('render-time').textContent")
    check(f" ms at {width} \u00d7 {height}" in timing, f"the render time is shown ({timing})")
    return shown


def check_command(browser, check, tool, url, shown, work):
    # The copy-command field, run as a command, gives the frame on screen.
    command = browser.run("return document.getElementById('command').value")
    args = shlex.split(command)
    args[0] = os.path.abspath(tool) if args[0] == "dravelin" else args[0]
    check(args[1] == "render" and "--completion" in args, f"a render line: {command}")
    run = subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=120)
    check(run.returncode == 0, f"the command runs ({run.stderr.strip()})")
    request = urllib.request.Request(url.rstrip("/") + shown)
    with urllib.request.urlopen(request, timeout=60) as reply:
        frame = png_rgba(reply.read())
    with open(os.path.join(work, "wipe.png"), "rb") as f:
        rendered = png_rgba(f.read())
    check(frame == rendered, "its picture is the frame on screen, pixel for pixel")
    browser.click("#command-kind option[value=sequence]")
    sequence = browser.run("return document.getElementById('command').value")
    check(" sequence " in sequence and "--frames 48 --fps 24" in sequence,
          f"a sequence line for the played transition: {sequence}")
    browser.click("#command-kind option[value=join]")
    join = shlex.split(browser.run("return document.getElementById('command').value"))
    check(join[1:7] == ["join", "a.mp4", "b.mp4", "--output", "joined.mp4", "--duration"]
          and join[join.index("--center") + 1] == "70%,60%",
          f"a join line with the centre in percent: {shlex.join(join)}")
    join[0] = os.path.abspath(tool) if join[0] == "dravelin" else join[0]
    run = subprocess.run(join, cwd=work, capture_output=True, text=True, timeout=60)
    check(run.returncode == 1 and "a.mp4 does not exist" in run.stderr,
          f"dravelin join takes the line: it looks for the clips ({run.stderr.strip()})")


def check_added_setting(browser, check):
    """The effect's settings have the page's own controls; one more that
    /info describes gets a control by its kind, read into the frame's query
    and the command line."""
    check(browser.run("return moreSettings.length") == 0,
          "the page's own controls for completion, centre and reverse")
    grain, mirror, line = browser.run(
        "moreSettings.push(makeControl({name: 'grain', label: 'Grain', kind: 'fraction',"
        "  min: 0, max: 2, default: 0.25, option: true}));"
        "moreSettings.push(makeControl({name: 'mirror', label: 'Mirror', kind: 'flag',"
        "  values: [0, 1], default: 1, option: true}));"
        "const s = settings(), line = commandLine(s);"
        "moreSettings.length = 0;"
        "document.getElementById('more-settings').replaceChildren();"
        "return [s.grain, s.mirror, line];")
    check(grain == "0.25" and mirror == "1" and "--grain 0.25 --mirror" in line,
          f"a described setting is a control ({grain}, {mirror}: {line})")


def check_busy(browser, check):
    # A picture older than its controls says so while its frame is on the
    # way: the page's requests are held back until the check has seen it.
    browser.run("window.held = new Promise((done) => { window.release = done; });"
                "const fetched = window.fetch;"
                "window.fetch = async (...a) => { await window.held; return fetched(...a); };")
    browser.keys("#completion", "\ue014")  # ArrowRight
    check(browser.until(BUSY_IS.format("rendering\u2026")),
          "a picture older than its controls says rendering\u2026")
    browser.run("window.release();")
    browser.wait(SETTLED, "the frame once let through")
    # The page drops the word in the same step as it shows the frame.
    busy = browser.run("return document.getElementById('busy').textContent")
    check(busy == "", f"the word goes when the frame is shown ({busy!r})")


def check_play(browser, check):
    # Play runs completion from 0 to 100 %.
    browser.run("document.getElementById('duration').value = '0.5';")
    before = browser.run("return slider.value")
    browser.click("#play")
    ended = browser.until("return document.getElementById('play').textContent === 'Play' &&"
                          "slider.value === '100'")
    check(before != "100" and ended, f"play ran completion to 100 % (it was at {before})")


def screenshot(browser, path):
    """The page over the checker at 40 %, for the README."""
    browser.click("#background option[value=checker]")
    browser.click("#command-kind option[value=render]")
    browser.run("document.getElementById('duration').value = '2';"
                "slider.value = '40'; update(false);")
    browser.call("POST", "/window/rect", {"width": 1280, "height": 720})
    browser.wait(SETTLED, "the frame for the screenshot")
    with open(path, "wb") as f:
        f.write(base64.b64decode(browser.call("GET", "/screenshot")))
    print(f"screenshot: {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--size", default="640x360", help="of the testcard")
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    width, height = (int(v) for v in options.size.split("x"))
    chromium = find("DRAVELIN_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    chromedriver = find("DRAVELIN_CHROMEDRIVER", ["chromedriver"])
    if not chromium or not chromedriver:
        print("preview_page: chromium and chromedriver are needed "
              "(Debian: apt-get install chromium chromium-driver)")
        # CI installs them (make test): there their absence is a fault.
        return 1 if os.environ.get("CI") else SKIPPED

    work = tempfile.mkdtemp(prefix="dravelin-page-")
    server = subprocess.Popen([options.tool, "preview", "--size", f"{width}x{height}"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    browser = None
    failures = Failures()
    try:
        url = server.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            raise RuntimeError(f"dravelin preview printed {url!r}: {server.stderr.read()}")
        browser = Browser(chromium, chromedriver, os.path.join(work, "profile"))
        browser.call("POST", "/url", {"url": url})
        browser.wait(SETTLED, "the first frame")
        check = failures.check
        check_keys(browser, check, width, height)
        shown = check_drags(browser, check, width, height)
        check_command(browser, check, options.tool, url, shown, work)
        check_added_setting(browser, check)
        check_busy(browser, check)
        check_play(browser, check)
        if options.screenshot:
            screenshot(browser, options.screenshot)

        # The server stopped under the open page: the page says so.
        server.terminate()
        server.wait(30)
        check(browser.until("return document.getElementById('status').textContent === "
                            "'the preview server has stopped'"),
              "the page says when the server has stopped")
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait(30)
        shutil.rmtree(work, ignore_errors=True)
    failures.check(server.returncode == 0, "the server stops cleanly on SIGTERM")
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main())
