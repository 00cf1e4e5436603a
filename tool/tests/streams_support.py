"""What the real-stream tests of join (join_copy.py, join_colour.py) share:
ffmpeg and ffprobe run as argument vectors, clips made from its test
pictures, decoded frames and their hashes, and the checks' tally."""

import json
import math
import subprocess


def run(args, **kw):
    return subprocess.run(args, capture_output=True, check=False, **kw)


def ffmpeg(*args):
    r = run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args])
    if r.returncode != 0:
        raise RuntimeError("ffmpeg failed: " + r.stderr.decode(errors="replace"))


def lavfi(name, size, rate=None, seconds=None):
    """ffmpeg's input of one of its test pictures (testsrc2, smptehdbars...):
    a still without a rate and length."""
    source = f"{name}=s={size[0]}x{size[1]}"
    if rate is not None:
        source += f":r={rate}:d={seconds}"
    return ["-f", "lavfi", "-i", source]


def probe(path, *entries):
    """ffprobe's JSON of the file's first video stream, for the entries
    asked (-show_streams, -show_frames, -show_entries ...)."""
    r = run(["ffprobe", "-v", "error", "-select_streams", "v:0", *entries, "-of", "json", path])
    return json.loads(r.stdout)


def decode_errors(path):
    """What ffmpeg says as it decodes the whole file, stopping at its first
    error; empty when it decodes without a word."""
    r = run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "null", "-"])
    if r.returncode != 0 and not r.stderr:
        return f"exit status {r.returncode}"
    return r.stderr.decode(errors="replace")


def raw_frames(path, pix_fmt, filters=None):
    """The video's decoded frames as one run of raw bytes in pix_fmt, after
    the filters when given."""
    args = ["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0"]
    if filters:
        args += ["-vf", filters]
    return run(args + ["-f", "rawvideo", "-pix_fmt", pix_fmt, "pipe:1"]).stdout


def frame_hashes(path, *args):
    """Each decoded frame's MD5 at the stream's own format; args (filters,
    -frames:v) go before the output."""
    out = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", *args,
               "-f", "framemd5", "pipe:1"]).stdout.decode()
    return [line.split(",")[-1].strip() for line in out.splitlines()
            if line and not line.startswith("#")]


def psnr(a, b, peak):
    err = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if err == 0 else 10 * math.log10(peak * peak / err)


class Checks:
    """Each check printed as it is made, and the failures counted."""

    def __init__(self):
        self.failed = 0

    def check(self, ok, what):
        print(("ok    " if ok else "FAIL  ") + what, flush=True)
        self.failed += 0 if ok else 1

    def finish(self, name):
        print(f"{name}: {self.failed} failed")
        return 1 if self.failed else 0
