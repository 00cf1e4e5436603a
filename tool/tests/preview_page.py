#!/usr/bin/env python3
"""The preview page in headless Chromium, driven through chromedriver.

    preview_page.py --tool PATH/dravelin [--size WxH] [--screenshot FILE]

Starts `dravelin preview` on a small testcard and checks what a person does
on the page: keyboard steps of the slider, a drag of the centre (the hole
follows it), the copy-command field (its render line, run, gives the frame
shown), "rendering…" while a frame is on its way, play, the render time, and
what the page says once the server has stopped. With --screenshot it saves the page.

Exits 77 (skipped) without Chromium or chromedriver (preview_browser.py
says where they are found), except in CI (CI set in the environment), where
that fails.
"""

import argparse
import base64
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.request
import zlib

from preview_browser import HOLD, PICTURE, Failures, browsers, preview_page, skipped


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


# The full-resolution frame for the settings on screen has been shown.
SETTLED = """
const shown = document.body.dataset.shown || '';
return shown.includes('downsample=1') &&
       shown.includes('completion=' + completionText() + '&') &&
       shown.includes('center=' + encodeURIComponent(cx + ',' + cy)) ? shown : null;
"""

BUSY_IS = "return document.getElementById('busy').textContent === '{}';"

ALPHA_AT = PICTURE + """
return arguments[0].map(([x, y]) => g.getImageData(x, y, 1, 1).data[3]);
"""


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


def check_command(browser, check, tool, url, shown, work, width, height):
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
    # The dragged centre, near (70 %, 60 %), as a percentage of the testcard.
    cx, cy = browser.run("return [cx, cy]")
    centre = ",".join(f"{v / full * 100:.4f}".rstrip("0").rstrip(".") + "%"
                      for v, full in [(cx, width), (cy, height)])
    check(join[1:7] == ["join", "a.mp4", "b.mp4", "--output", "joined.mp4", "--duration"]
          and join[join.index("--center") + 1] == centre,
          f"a join line with the centre in percent: {shlex.join(join)}")
    join[0] = os.path.abspath(tool) if join[0] == "dravelin" else join[0]
    run = subprocess.run(join, cwd=work, capture_output=True, text=True, timeout=60)
    check(run.returncode == 1 and "a.mp4 does not exist" in run.stderr,
          f"dravelin join takes the line: it looks for the clips ({run.stderr.strip()})")


def check_controls(browser, check):
    """The effect's settings' controls are made from what /info says of
    them; one more that it describes gets a control by its kind, read into
    the frame's query and the command line."""
    made = browser.run(
        "return info.parameters.filter((q) => q.kind).map((q) => {"
        "  const c = controls.find((c) => c.name === q.name);"
        "  return [q.name, Boolean(c) && c.box.textContent.includes(q.label) &&"
        "          c.box.querySelector('[title]').title === q.help];"
        "});")
    check([name for name, _ in made] == ["completion", "center", "reverse"] and
          all(ok for _, ok in made), f"a control for each setting, labelled as /info says ({made})")
    menu = browser.run("return [[...document.getElementById('quality').options].map("
                       "(o) => o.value), info.parameters.find((q) => q.name === 'quality')]")
    check(menu[0] == menu[1]["values"] == ["high", "low"],
          f"the quality menu is /info's ({menu[0]})")
    grain, mirror, line = browser.run(
        "controls.push(makeControl({name: 'grain', label: 'Grain', kind: 'fraction',"
        "  min: 0, max: 2, default: 0.25, option: true}));"
        "controls.push(makeControl({name: 'mirror', label: 'Mirror', kind: 'flag',"
        "  values: [0, 1], default: 1, option: true}));"
        "const s = settings(), line = commandLine(s);"
        "for (const c of controls.splice(3)) c.box.remove();"
        "return [s.grain, s.mirror, line];")
    check(grain == "0.25" and mirror == "1" and "--grain 0.25 --mirror" in line,
          f"a described setting is a control ({grain}, {mirror}: {line})")


STATUS = "return document.getElementById('status').textContent"


def check_refusal(browser, check):
    """A frame the server refuses says why on the status line; a frame of
    the next settings takes the line away."""
    browser.run("controls.push(makeControl({name: 'mirror', label: 'Mirror', kind: 'flag',"
                "  values: [0, 1], default: 1, option: true}));"
                "update(false);")
    browser.wait("return !inFlight && pending === null &&"
                 " document.getElementById('status').textContent.includes('mirror')",
                 "the refused frames")
    refused = browser.run(STATUS)
    check("unknown parameter 'mirror'" in refused, f"a refused frame says why ({refused.strip()})")
    browser.run("controls.pop().box.remove();")
    browser.keys("#completion", "\ue014")  # ArrowRight
    browser.wait(SETTLED, "the frame of the next settings")
    check(browser.run(STATUS) == "", "the frame of the next settings clears the line")


def check_busy(browser, check):
    # A picture older than its controls says so while its frame is on the
    # way: the page's requests are held back until the check has seen it.
    browser.run(HOLD, "/frame.png")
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
    found = browsers("preview_page")
    if not found:
        return skipped()

    work = tempfile.mkdtemp(prefix="dravelin-page-")
    failures = Failures()
    check = failures.check
    try:
        with preview_page(options.tool, ["--size", f"{width}x{height}"], work,
                          found) as (server, browser, url):
            browser.wait(SETTLED, "the first frame")
            check_keys(browser, check, width, height)
            shown = check_drags(browser, check, width, height)
            check_command(browser, check, options.tool, url, shown, work, width, height)
            check_controls(browser, check)
            check_refusal(browser, check)
            check_busy(browser, check)
            check_play(browser, check)
            if options.screenshot:
                screenshot(browser, options.screenshot)

            # The server stopped under the open page: the page says so.
            server.terminate()
            server.wait(30)
            check(browser.until(STATUS + " === 'the preview server has stopped'"),
                  "the page says when the server has stopped")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check(server.returncode == 0, "the server stops cleanly on SIGTERM")
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main())
