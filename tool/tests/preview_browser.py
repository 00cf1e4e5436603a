"""What the preview's browser tests share: chromedriver driving headless
Chromium, `dravelin preview` started under it, the picture on the page read
back, and the page's frame requests held back.

Chromium and chromedriver are found on PATH, or named by DRAVELIN_CHROMIUM
and DRAVELIN_CHROMEDRIVER.
"""

import contextlib
import json
import os
import shutil
import socket
import subprocess
import time
import urllib.request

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


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what)
        self.count += 0 if ok else 1


def browsers(test):
    """Chromium and chromedriver; None, said, when either is missing."""
    chromium = find("DRAVELIN_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    chromedriver = find("DRAVELIN_CHROMEDRIVER", ["chromedriver"])
    if chromium and chromedriver:
        return chromium, chromedriver
    print(f"{test}: chromium and chromedriver are needed "
          "(Debian: apt-get install chromium chromium-driver)")
    return None


def skipped():
    """The exit code of a test without a browser: CI installs them (make
    test), so there their absence is a fault."""
    return 1 if os.environ.get("CI") else SKIPPED


@contextlib.contextmanager
def preview_page(tool, args, work, found):
    """`dravelin preview ARGS` in work, its page open in a fresh browser:
    (server, browser, url). Both are stopped on leaving."""
    server = subprocess.Popen([os.path.abspath(tool), "preview"] + args, cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    browser = None
    try:
        url = server.stdout.readline().strip()
        if not url.startswith("http://127.0.0.1:"):
            raise RuntimeError(f"dravelin preview printed {url!r}: {server.stderr.read()}")
        browser = Browser(*found, os.path.join(work, "profile"))
        browser.call("POST", "/url", {"url": url})
        yield server, browser, url
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait(30)


# The picture on the page drawn on a canvas, g; a script goes on from here.
PICTURE = """
const img = document.getElementById('frame');
const canvas = document.createElement('canvas');
canvas.width = img.naturalWidth; canvas.height = img.naturalHeight;
const g = canvas.getContext('2d');
g.drawImage(img, 0, 0);
"""

# The page's requests whose address starts with arguments[0] held back
# until window.release() lets them go, as a slow server would.
HOLD = """
const prefix = arguments[0];
window.unheld = window.unheld || window.fetch;
let release;
const held = new Promise((done) => { release = done; });
window.release = () => { window.fetch = window.unheld; release(); };
window.fetch = async (...a) => {
  if (String(a[0]).startsWith(prefix)) await held;
  return window.unheld(...a);
};
"""
