#!/usr/bin/env python3
"""The preview of a join in headless Chromium, driven through chromedriver.

    preview_join.py --tool PATH/dravelin [--clip-size WxH] [--screenshot FILE]

Makes two clips with ffmpeg and checks what a person does on the page of
`dravelin preview A B`: the playhead scrubbed to frames before, inside and
after the transition, each picture shown against the frame `join` hands its
encoder (the test's stand-in ffmpeg keeps those raw frames); a change of
duration and of easing on the page, which changes the copy command, whose
join makes what the page then shows; play; and clips join refuses, refused
by the preview with join's line; changes the page's server refuses, whose
line stays on the page while frames come. With --screenshot it saves the page.

Exits 77 (skipped) without Chromium or chromedriver, except in CI.
"""

import argparse
import base64
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from preview_browser import HOLD, PICTURE, Failures, browsers, preview_page, skipped

FAKE_FFMPEG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake-ffmpeg")
SIZE = (320, 180)  # the clips', as --clip-size sets it
RATE = 30

# The picture on the page, as the canvas reads it back: RGBA rows, base64.
PIXELS_SHOWN = PICTURE + """
const data = g.getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let i = 0; i < data.length; i += 32768) {
  text += String.fromCharCode.apply(null, data.subarray(i, i + 32768));
}
return [canvas.width, canvas.height, btoa(text)];
"""

# The playhead put on frame N as the range input does when a person lets go.
SCRUB_TO = """
scrub.value = String(arguments[0]);
scrub.dispatchEvent(new Event('input'));
scrub.dispatchEvent(new Event('change'));
"""


def make_clip(path, source, rate):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"{source}=s={SIZE[0]}x{SIZE[1]}:r={rate}:d=3", "-c:v", "libx264",
                    "-preset", "ultrafast", "-g", str(rate), "-pix_fmt", "yuv420p", path],
                   check=True)


def join_frames(tool, args, work):
    """The raw frames `join ARGS` hands its encoder, one bytes object each."""
    out = os.path.join(work, "joined.mp4")
    env = dict(os.environ, PATH=FAKE_FFMPEG + os.pathsep + os.environ["PATH"],
               FAKE_FFMPEG="encoder")
    run = subprocess.run([tool] + args + ["--copy", "never"], cwd=work, env=env,
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise RuntimeError(f"join failed: {run.stderr.strip()}")
    with open(out, "rb") as f:
        raw = f.read()
    size = SIZE[0] * SIZE[1] * 4
    return [raw[i:i + size] for i in range(0, len(raw), size)]


def shown_at(browser, n):
    """Waits for the full-size frame n on the page; its pixels."""
    browser.wait("return document.body.dataset.shown === "
                 f"'/edit/frame?frame={n}&downsample=1'", f"frame {n} on the page")
    width, height, data = browser.run(PIXELS_SHOWN)
    return (width, height), base64.b64decode(data)


def refusals(tool, work, check):
    """Clips join refuses: the preview refuses them with the same line."""
    with open(os.path.join(work, "text.mp4"), "w") as f:
        f.write("not a video\n")
    cases = [
        ("a file that is no video", ["a.mp4", "text.mp4"]),
        ("a missing clip", ["a.mp4", "missing.mp4"]),
        ("a transition longer than a clip", ["a.mp4", "b.mp4", "--duration", "9"]),
        ("one clip", ["a.mp4"]),
    ]
    for what, args in cases:
        join = subprocess.run([tool, "join"] + args + ["--output", "out.mp4"], cwd=work,
                              capture_output=True, text=True, timeout=60)
        preview = subprocess.run([tool, "preview"] + args, cwd=work, capture_output=True,
                                 text=True, timeout=60)
        line = join.stderr.strip().replace("dravelin join", "dravelin preview")
        check(join.returncode != 0 and preview.returncode == join.returncode and
              preview.stderr.strip() == line and "\n" not in line,
              f"{what}: the preview refuses it as join does ({preview.stderr.strip()})")


def check_plan(browser, tool, work, check):
    """The page's time line and frames against join's; the plan and the
    frames join encodes."""
    plan = browser.wait("return plan", "the plan")
    t = plan["transitions"][0]
    check(t["start"] == 60 and t["frames"] == 30 and plan["total"] == 150,
          f"the time line is join's plan ({t}, {plan['total']} frames)")
    opened = browser.run("return at()")
    check(opened == 75, f"the page opens in the middle of the transition (frame {opened})")
    dry = subprocess.run([tool, "join", "a.mp4", "b.mp4", "--duration", "1", "--dry-run"],
                         cwd=work, capture_output=True, text=True, timeout=60)
    check(dry.stdout == plan["table"], "the page's plan is what join --dry-run prints")

    command = shlex.split(browser.run("return document.getElementById('command').value"))
    check(command[1:4] == ["join", os.path.join(work, "a.mp4"), os.path.join(work, "b.mp4")],
          f"the copy command names the real clips: {shlex.join(command)}")
    frames = join_frames(tool, command[1:], work)
    check(len(frames) == plan["total"], f"join made the planned frames ({len(frames)})")
    for what, n in [("before", 20), ("at the start of", t["start"]),
                    ("inside", t["start"] + 13), ("after", t["start"] + t["frames"] + 10)]:
        browser.run(SCRUB_TO, n)
        size, pixels = shown_at(browser, n)
        check(size == SIZE and pixels == frames[n],
              f"frame {n}, {what} the transition, is the frame join encodes")
    return plan, frames


def check_duration_and_ease(browser, tool, work, check, t, frames):
    # Duration and easing set on the page: the command follows, and its
    # join makes the frame on screen.
    browser.run(SCRUB_TO, t["start"] + 5)
    browser.wait("return !document.getElementById('controls').disabled",
                 "the transition's controls")
    browser.run("const d = document.getElementById('duration'); d.value = '1.5';"
                "d.dispatchEvent(new Event('change'));")
    browser.wait("return plan.transitions[0].frames === 45", "the new duration's plan")
    browser.click("#ease option[value=ease-in]")
    changed = browser.wait("const c = document.getElementById('command').value;"
                           "return c.includes('--ease') ? c : null;", "the eased command")
    args = shlex.split(changed)
    check(args[args.index("--duration") + 1] == "1.5" and
          args[args.index("--ease") + 1] == "ease-in",
          f"the copy command carries the duration and easing set: {changed}")
    n = browser.run("return at()")
    new_plan = browser.run("return plan")
    check(new_plan["transitions"][0]["start"] <= n <
          new_plan["transitions"][0]["start"] + 45, f"the playhead stays in it ({n})")
    size, pixels = shown_at(browser, n)
    eased = join_frames(tool, args[1:], work)
    check(pixels == eased[n] and pixels != frames[n],
          f"frame {n} shown is the new command's, not the old one's")
    return new_plan


def check_centre(browser, check):
    # Centre clicked on the picture.
    browser.drag("#frame", [(0.25, 0.4)])
    centre = browser.wait("const c = plan.transitions[0].center; return c ? c : null;",
                          "the clicked centre")
    x, y = (float(v.rstrip("%")) for v in centre.split(","))
    check(abs(x - 25) < 1 and abs(y - 40) < 1,
          f"a click on the picture sets the centre there ({centre})")
    browser.wait("return document.getElementById('command').value.includes('--center')",
                 "the centre in the command")


STATUS = "return document.getElementById('status').textContent"


def check_controls(browser, check):
    """The transitions' settings' controls are made from what the plan says
    of them; one more that it describes gets a control, shown from the plan
    and sent in the transition's query."""
    made = browser.run(
        "return plan.settings.map((q) => {"
        "  const c = controls.find((c) => c.name === q.name);"
        "  return [q.name, Boolean(c) && c.box.textContent.includes(q.label) &&"
        "          c.box.querySelector('[title]').title === q.help];"
        "});")
    check([name for name, _ in made] == ["center", "reverse"] and all(ok for _, ok in made),
          f"a control for each setting, labelled as the plan says ({made})")
    menu = browser.run("return [[...document.getElementById('quality').options].map("
                       "(o) => o.value), plan.qualities]")
    check(menu[0] == menu[1] == ["high", "low"], f"the quality menu is the plan's ({menu[0]})")


# Changes the server refuses: what, a script that makes the change and
# resolves to whether it was made, once answered, the line it is refused
# with, and what undoes it.
REFUSED_CHANGES = [
    ("a duration longer than the clips",
     "const d = document.getElementById('duration'); d.value = '9';"
     "d.dispatchEvent(new Event('change')); return changes.then(() => true);",
     "--duration 9 is longer than A", ""),
    # A described setting's control, shown from the plan and sent in the
    # transition's query; this server has no row for it.
    ("a setting the server has no row for",
     "const c = makeControl({name: 'mirror', label: 'Mirror', kind: 'flag'});"
     "controls.push(c); c.show({mirror: true});"
     "const checked = document.getElementById('setting-mirror').checked;"
     "return setTransition({}).then(() => checked);",
     "unknown parameter 'mirror'", "controls.pop().box.remove();"),
]


def check_refusals(browser, check, n):
    """A refused change says why on the status line, and the line outlives
    the frames that come after it: here the one asked for just before the
    change, held until the change has been refused. The next change,
    accepted, takes the line away."""
    for what, change, line, undo in REFUSED_CHANGES:
        # A frame not yet shown, so that one is asked for.
        n += 1
        browser.run(HOLD, "/edit/frame")
        browser.run(SCRUB_TO, n)
        made = browser.run(change)
        refused = browser.run(STATUS)
        check(made and line in refused, f"{what} is refused with its line ({refused.strip()})")
        browser.run("window.release();")
        shown_at(browser, n)
        after = browser.run(STATUS)
        check(after == refused, f"{what}: the line stays after a frame has come")
        browser.run(undo + "return setTransition({});")
        check(browser.run(STATUS) == "", f"{what}: the next change, accepted, clears the line")


def check_cut(browser, check):
    # A duration of 0 makes a cut, whose controls stay at the frame after it.
    set_duration = ("const d = document.getElementById('duration'); d.value = arguments[0];"
                    "d.dispatchEvent(new Event('change'));")
    browser.run(set_duration, "0")
    browser.wait("return plan.transitions[0].frames === 0", "the cut's plan")
    cut = browser.run("return [at(), plan.transitions[0].start,"
                      " document.getElementById('controls').disabled]")
    check(cut[0] == cut[1] and cut[2] is False,
          f"at a cut the playhead keeps its controls ({cut})")
    browser.run(set_duration, "1.5")
    check(browser.until("return plan.transitions[0].frames === 45"),
          "a cut's controls make it a transition again")


def check_play(browser, check):
    # Play the stretch: frames come, and the page counts them.
    browser.run(SCRUB_TO, 40)
    browser.wait(f"return document.body.dataset.shown === '/edit/frame?frame=40&downsample=1'",
                 "the frame before play")
    browser.click("#play")
    played = browser.wait("return document.getElementById('play').textContent === 'Play' &&"
                          " document.body.dataset.played", "play to end", timeout=120)
    check('"shown":' in played and '"last":' in played, f"play ran to its end ({played})")


def screenshot(browser, path, plan):
    """The page at the middle of the transition, for the README."""
    browser.call("POST", "/window/rect", {"width": 1280, "height": 1000})
    browser.run(SCRUB_TO, plan["transitions"][0]["start"] + 22)
    shown_at(browser, plan["transitions"][0]["start"] + 22)
    with open(path, "wb") as f:
        f.write(base64.b64decode(browser.call("GET", "/screenshot")))
    print(f"screenshot: {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--clip-size", default="320x180")
    parser.add_argument("--screenshot")
    options = parser.parse_args()
    global SIZE
    SIZE = tuple(int(v) for v in options.clip_size.split("x"))
    tool = os.path.abspath(options.tool)
    found = browsers("preview_join")
    if not found:
        return skipped()

    work = tempfile.mkdtemp(prefix="dravelin-join-page-")
    failures = Failures()
    check = failures.check
    try:
        make_clip(os.path.join(work, "a.mp4"), "testsrc2", RATE)
        # Another rate: B is retimed to A's.
        make_clip(os.path.join(work, "b.mp4"), "smptehdbars", 25)
        refusals(tool, work, check)
        with preview_page(tool, ["a.mp4", "b.mp4", "--duration", "1"], work,
                          found) as (server, browser, _):
            plan, frames = check_plan(browser, tool, work, check)
            t = plan["transitions"][0]
            new_plan = check_duration_and_ease(browser, tool, work, check, t, frames)
            check_centre(browser, check)
            check_controls(browser, check)
            check_refusals(browser, check, new_plan["transitions"][0]["start"] + 5)
            check_cut(browser, check)
            check_play(browser, check)
            if options.screenshot:
                screenshot(browser, options.screenshot, new_plan)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    check(server.returncode == 0, "the server stops cleanly on SIGTERM")
    return 1 if failures.count else 0


if __name__ == "__main__":
    sys.exit(main())
