#!/usr/bin/env python3
"""dravelin join --copy on real streams that ffmpeg makes here.

    join_copy.py --tool PATH/dravelin [--browser]

For each kind of stream (x264 with B-frames and a GOP of 250, x264 with open
GOPs, a phone-like clip with a one-second GOP, H.264 High 10, ProRes, x265
with closed GOPs and with open GOPs and B-frames in hvc1 and hev1, at 60 fps,
10-bit HLG in .mov and 10-bit PQ with its mastering display and light level,
and VP9, which is encoded, not copied), a two-clip and a three-clip join,
each checked: ffmpeg decodes it without a word; libde265 decodes as many
frames of HEVC without an error; the output's stream is described as the
clips' (codec, profile, pixel format, colours); a PQ output carries its
metadata in the container and in each stretch's SEI; every stream's decode
times increase; no picture waits longer to be shown than the first clip's
parameter sets declare; its length is the plan's; every copied frame decodes to exactly
the source's frame; the middle of each transition shows the wipe (part of
one clip, part of the other); the frames at each seam of a stretch encoded
again are within 35 dB PSNR of the source; the sound is each clip's own,
in step with the picture, around every seam. Then: a steady tone joined to
itself has no click at the seams; --copy always refuses a clip it cannot
copy with one line and leaves no file, where auto falls back; --copy never
encodes all. With --browser, headless Chromium plays each .mp4 output and
draws a frame at each seam into a canvas, with no media error (skipped, 77,
without Chromium, except in CI).
"""

import argparse
import fractions
import http.server
import os
import re
import shutil
import struct
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from preview_browser import SKIPPED, Browser, find  # noqa: E402
from streams_support import (Checks, decode_errors, ffmpeg, frame_hashes, lavfi,  # noqa: E402
                             probe, psnr, raw_frames, run)

W, H, RATE = 320, 180, 30
SR = 48000

X265 = ["-c:v", "libx265", "-preset", "ultrafast"]
PHONE = ["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "main", "-bf", "0", "-g", "30",
         "-keyint_min", "30", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
         "-b:a", "96k"]
HLG = ["-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"]
PQ = ["-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"]
PQ_SEI = ("master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)"
          "L(10000000,1):max-cll=1000,400")

# What ffmpeg makes for each kind: the codec arguments, the container, the
# rate, whether its video is to be copied, and the clips' seconds.
KINDS = {
    "x264-bframes-gop250": (["-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "250",
                             "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k"], ".mp4", 30,
                            True, 20),
    "x264-open-gop": (["-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "60",
                       "-x264-params", "open-gop=1", "-pix_fmt", "yuv420p",
                       "-c:a", "aac", "-b:a", "128k"], ".mp4", 30, True, 6),
    "phone-1s-gop": (PHONE, ".mp4", 30, True, 4),
    "prores-hq": (["-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le",
                   "-c:a", "pcm_s16le"], ".mov", 25, True, 3),
    "x265-closed-gop": (X265 + ["-x265-params", "log-level=error:keyint=30:open-gop=0:bframes=2",
                                "-pix_fmt", "yuv420p", "-c:a", "aac"], ".mp4", 30, True, 3),
    "x265-open-gop-hvc1": (X265 + ["-x265-params", "log-level=error:keyint=30:bframes=3",
                                   "-tag:v", "hvc1", "-pix_fmt", "yuv420p", "-c:a", "aac"],
                           ".mp4", 30, True, 3),
    "x265-open-gop-hev1": (X265 + ["-x265-params", "log-level=error:keyint=30:bframes=3",
                                   "-tag:v", "hev1", "-pix_fmt", "yuv420p", "-c:a", "aac"],
                           ".mp4", 30, True, 3),
    "x265-60fps": (X265 + ["-x265-params", "log-level=error:keyint=30", "-pix_fmt", "yuv420p",
                           "-c:a", "aac"], ".mp4", 60, True, 3),
    "x265-hlg-10bit": (X265 + ["-x265-params", "log-level=error:keyint=30", "-tag:v", "hvc1",
                               "-pix_fmt", "yuv420p10le", *HLG, "-c:a", "aac"], ".mov", 30, True, 3),
    "x265-pq-10bit": (X265 + ["-x265-params", "log-level=error:keyint=30:open-gop=0:" + PQ_SEI,
                              "-tag:v", "hvc1", "-pix_fmt", "yuv420p10le", *PQ, "-c:a", "aac"],
                      ".mp4", 30, True, 3),
    "x264-high10": (["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "30",
                     "-pix_fmt", "yuv420p10le", "-c:a", "aac"], ".mp4", 30, True, 3),
    # As phones and cameras shape them: a portrait clip stored landscape
    # with a display matrix; a timecode track beside the picture; a picture
    # that starts 21 ms after its sound, as ffmpeg's concat demuxer makes
    # them; 4K, in a two-clip join only.
    "x265-portrait": (X265 + ["-x265-params", "log-level=error:keyint=30:open-gop=0",
                              "-pix_fmt", "yuv420p", "-c:a", "aac"], ".mp4", 30, True, 3,
                      {"rotate": 90}),
    "x264-timecode": (PHONE + ["-timecode", "01:00:00:00"], ".mov", 30, True, 3, {}),
    "x264-late-picture": (PHONE, ".mp4", 30, True, 3, {"late": 0.021}),
    # Jittered by up to 0.3 of a frame, as a phone's variable rate is.
    "x264-variable-rate": (["-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "30",
                            "-pix_fmt", "yuv420p", "-c:a", "aac"], ".mp4", 30, True, 3,
                           {"jitter": 0.3}),
    "x265-4k": (X265 + ["-x265-params", "log-level=error:keyint=15:open-gop=0",
                        "-pix_fmt", "yuv420p", "-c:a", "aac"], ".mp4", 30, True, 2,
                {"size": (3840, 2160), "counts": (2,)}),
    "vp9": (["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k",
             "-pix_fmt", "yuv420p", "-c:a", "libopus"], ".webm", 30, False, 3),
}
PICTURES = ["testsrc2", "testsrc", "smptebars"]


def make_clip(path, picture, codec_args, rate, seconds, sound="noise", seed=1, shape=None):
    shape = shape or {}
    if sound == "noise":
        audio = f"anoisesrc=r={SR}:a=0.2:c=pink:s={seed}:d={seconds}"
    else:
        audio = f"sine=f=440:r={SR}:d={seconds}"
    video = lavfi(picture, (W, H), rate, seconds)
    if "late" in shape:
        late = shape["late"]
        picture_only, sound_only = path + ".v" + os.path.splitext(path)[1], path + ".m4a"
        ffmpeg(*video, *codec_args, "-an", picture_only)
        ffmpeg("-f", "lavfi", "-i", audio.replace(f"d={seconds}", f"d={seconds + late}"),
               "-ac", "2", "-c:a", "aac", sound_only)
        ffmpeg("-itsoffset", str(late), "-i", picture_only, "-i", sound_only, "-c", "copy", path)
        return
    if "jitter" in shape:
        step = 1000
        codec_args = ["-vf", f"settb=1/{rate * step},setpts='(N+{shape['jitter']}*sin(1.7*N))*{step}'",
                      "-vsync", "passthrough", "-enc_time_base:v", f"1/{rate * step}",
                      "-video_track_timescale", str(rate * step), *codec_args]
    ffmpeg(*video, "-f", "lavfi", "-i", audio, "-ac", "2", *codec_args, "-shortest", path)
    if "rotate" in shape:
        stored = path + ".stored" + os.path.splitext(path)[1]
        os.rename(path, stored)
        ffmpeg("-i", stored, "-c", "copy", "-metadata:s:v:0", f"rotate={shape['rotate']}", path)


def keyframes(path, rate):
    """The frames of the video's sync samples, at `rate` from its start."""
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "packet=pts_time,flags", "-of", "csv=p=0", path]).stdout.decode()
    return {round(float(t) * rate) for t, flags in (line.split(",")[:2] for line in
                                                     out.splitlines() if line.count(","))
            if "K" in flags and t != "N/A"}


def shape_of(kind):
    """How a kind's clips are shaped after they are encoded, if at all."""
    entry = KINDS.get(kind, ())
    return entry[5] if len(entry) > 5 else {}


def rotation_of(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "stream_side_data=rotation", "-of", "csv=p=0", path]).stdout.decode()
    return out.strip()


def on_grid(rate):
    """A clip's pictures on the output's frames, as a join takes them: from
    the file's start, a picture that starts late holding its first frame."""
    return ["-vf", f"fps={rate}:start_time=0"] if rate else []


def frames(path, gray=False, rate=None):
    """Decoded pictures, each as bytes (8-bit luma, or the stream's YUV); a
    large picture an eighth of its size, as much for each file."""
    fmt = "gray" if gray else "yuv420p"
    w, h = (W // 8, H // 8) if W > 1920 else (W, H)
    filters = on_grid(rate)[1:] or ["null"]
    raw = raw_frames(path, fmt, f"{filters[0]},scale={w}:{h}:flags=area" if (w, h) != (W, H)
                     else filters[0])
    n = w * h if gray else w * h * 3 // 2
    return [raw[i:i + n] for i in range(0, len(raw), n)]


def describe(path):
    """What the video stream says of itself that a join must keep."""
    stream = probe(path, "-show_entries", "stream=codec_name,profile,pix_fmt,color_primaries,"
                   "color_transfer,color_space")["streams"][0]
    stream.pop("side_data_list", None)  # the HDR metadata, checked on its own
    return stream


def dec265_frames(path):
    """Frames libde265, a second decoder, makes of the HEVC stream, and its
    error, if any."""
    annexb = path + ".265"
    ffmpeg("-i", path, "-map", "0:v:0", "-c:v", "copy", "-bsf:v", "hevc_mp4toannexb",
           "-f", "hevc", annexb)
    yuv = path + ".yuv"
    r = run(["libde265-dec265", "-q", "-o", yuv, annexb])
    said = r.stdout.decode(errors="replace") + r.stderr.decode(errors="replace")
    bytes_per = 2 if "10le" in describe(path)["pix_fmt"] else 1
    count = os.path.getsize(yuv) // (W * H * 3 // 2 * bytes_per) if os.path.exists(yuv) else 0
    for f in (annexb, yuv):
        if os.path.exists(f):
            os.remove(f)
    error = [line for line in said.splitlines() if "error" in line.lower()]
    return count, (r.returncode, error) if r.returncode or error else ""


def sound(path):
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", str(SR),
               "-f", "f32le", "pipe:1"]).stdout
    return struct.unpack(f"<{len(raw) // 4}f", raw)


def plan_of(tool, clips, out, extra=()):
    """The dry run's plan: per item (start frame, first source frame), the
    transitions as (start, frames), the total, and the copy lines."""
    r = run([tool, "join", *clips, "--output", out, "--dry-run", *extra])
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode())
    text = r.stdout.decode()
    rate_text = re.search(r"frames at ([0-9./]+) fps", text).group(1)
    rate = float(fractions.Fraction(rate_text))
    items, transitions = [], []
    for line in text.splitlines():
        m = re.match(r"\s*([0-9.]+)\s+([0-9.]+)\s+(.*)", line)
        if not m:
            continue
        start, end = (round(float(v) * rate) for v in m.groups()[:2])
        what = m.group(3)
        if what.startswith("transition"):
            transitions.append((start, end - start))
        else:
            src = re.search(r"([0-9.]+)\.\.([0-9.]+) s", what)
            items.append((start, round(float(src.group(1)) * rate)))
    total = int(re.search(r"total .*: (\d+) frames", text).group(1))
    copied = {}
    for m in re.finditer(r"^(.*?): copied, output frames (\d+)-(\d+)", text, re.M):
        copied[m.group(1)] = (int(m.group(2)), int(m.group(3)))
    encoded = [(int(a), int(b)) for a, b in
               re.findall(r"encoded again: output frames (\d+)-(\d+)", text)]
    return {"items": items, "transitions": transitions, "total": total, "copied": copied,
            "encoded": encoded, "text": text, "rate": rate, "rate_text": rate_text}


def decode_times_increase(path):
    out = run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,dts",
               "-of", "csv=p=0", path]).stdout.decode()
    last = {}
    for line in out.splitlines():
        fields = line.split(",")
        if len(fields) < 2 or not fields[1].lstrip("-").isdigit():
            continue
        index, dts = fields[:2]
        if index in last and int(dts) <= last[index]:
            return False
        last[index] = int(dts)
    return True


def reorder_depth(path):
    """The most pictures decoded before one and shown after it."""
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
               "packet=pts", "-of", "csv=p=0", path]).stdout.decode()
    shown = [int(t) for t in out.split() if t.lstrip("-").isdigit()]
    return max((sum(1 for before in shown[max(0, k - 16):k] if before > t)
                for k, t in enumerate(shown)), default=0)


def best_lag(out, src, at, offset, reach=1200, span=2400):
    """Lag in samples of the output's sound against a clip's own at output
    sample `at`, where the clip's sample s plays at s + offset."""
    def diff(lag):
        return sum(abs(out[at + i] - src[at + i - offset - lag]) for i in range(0, span, 3))
    return min(range(-reach, reach + 1, 1), key=diff)


def check_join(c, tool, kind, clips, out, expect):
    """Joins the clips and checks the output as players and the plan see it."""
    name = f"{kind}, {len(clips)} clips"
    p = plan_of(tool, clips, out)
    r = run([tool, "join", *clips, "--output", out])
    c.check(r.returncode == 0 and os.path.exists(out),
            f"{name}: joined {r.stderr.decode().strip()[-300:]}")
    if r.returncode != 0:
        return
    got, described = check_stream(c, name, kind, clips, out, p)
    check_copied(c, name, clips, out, p, got, described, expect)
    check_pictures(c, name, clips, out, p)
    if kind not in ("prores-hq", "vp9"):
        check_sound(c, name, clips, out, p)


def check_stream(c, name, kind, clips, out, p):
    """The output's stream as decoders and players read it; its frames'
    hashes and the description it shares with the clips."""
    said = decode_errors(out)
    c.check(not said, f"{name}: ffmpeg -xerror says nothing {said[:200]!r}")
    c.check(decode_times_increase(out), f"{name}: decode times increase in every stream")
    # A player sizes its reorder buffer from the first parameter sets.
    declared = probe(clips[0], "-show_entries",
                     "stream=has_b_frames")["streams"][0].get("has_b_frames", 0)
    depth = reorder_depth(out)
    c.check(depth <= declared,
            f"{name}: no picture waits longer to be shown than the first clip declares "
            f"({depth}, {declared})")
    got = frame_hashes(out)
    c.check(len(got) == p["total"], f"{name}: {len(got)} frames, the plan's {p['total']}")
    # What the clips state; a description they leave out is the output's
    # to choose.
    described = {key: value for key, value in describe(out).items()
                 if key in describe(clips[0])}
    c.check(described == describe(clips[0]),
            f"{name}: the output's stream is described as the clips' {described}")
    if "jitter" in shape_of(kind):
        times = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                     "packet=pts_time", "-of", "csv=p=0", out]).stdout.decode().split()
        off = [abs(float(t) * p["rate"] - round(float(t) * p["rate"])) for t in times if t]
        c.check(sum(o > 0.1 for o in off) > len(off) // 4,
                f"{name}: the copied frames keep their own times, off the output's grid")
    c.check(rotation_of(out) == rotation_of(clips[0]),
            f"{name}: shown turned as the clips are ({rotation_of(out)!r})")
    if "-timecode" in KINDS.get(kind, ([],))[0]:
        c.check("left out its other tracks: data (tmcd)" in p["text"],
                f"{name}: the dry run says the timecode track is left out")
    if described["codec_name"] == "hevc":
        counted, error = dec265_frames(out)
        c.check(counted == p["total"] and not error,
                f"{name}: libde265 decodes {counted} frames {error}")
    if "master-display" in " ".join(KINDS.get(kind, ([],))[0]):
        side = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                    "stream_side_data=side_data_type", "-of", "csv=p=0", out]).stdout.decode()
        c.check("Mastering display" in side and "Content light" in side,
                f"{name}: mastering display and light level in the container {side!r}")
        shown = probe(out, "-show_frames", "-show_entries",
                      "frame_side_data=side_data_type")["frames"]
        for a, _ in p["encoded"]:
            types = [d.get("side_data_type", "") for d in shown[a].get("side_data_list", [])]
            c.check(any("Mastering" in t for t in types) and any("light" in t for t in types),
                    f"{name}: the stretch from frame {a} carries them in its SEI {types}")
    return got, described


def check_copied(c, name, clips, out, p, got, described, expect):
    """What the plan copies, and each copied frame decoded as its clip's."""
    labels = [line.split(":")[0] for line in p["text"].splitlines()
              if re.match(r"^.*?: (copied|encoded)", line) and not line.startswith("encoded")
              and not line.startswith("sound")]
    if expect:
        c.check(len(p["copied"]) == len(clips), f"{name}: every clip copied\n{p['text']}")
    else:
        c.check(not p["copied"], f"{name}: nothing copied")

    # The last picture shows to the clip's end, where ffmpeg's fps filter
    # may stop a frame short of it.
    sources = [frame_hashes(clip, *on_grid(p["rate_text"])) + frame_hashes(clip)[-1:] * 2
               for clip in clips]
    for k, label in enumerate(labels):
        if label not in p["copied"]:
            continue
        a, b = p["copied"][label]
        start, first = p["items"][k]
        same = all(got[i] == sources[k][i - start + first] for i in range(a, b + 1))
        c.check(same, f"{name}: {label}'s copied frames {a}-{b} decode as its own")
        if described.get("codec_name") == "hevc":
            # Each IRAP copied stays a sync sample, where a player can seek.
            kept = keyframes(out, p["rate"])
            theirs = {f - first + start for f in keyframes(clips[k], p["rate"])}
            lost = sorted(f for f in theirs if a <= f <= b and f not in kept)
            c.check(not lost, f"{name}: {label}'s keyframes stay keyframes {lost}")


def check_pictures(c, name, clips, out, p):
    """The seams of each encoded stretch close to their sources, and both
    clips in the middle of each transition."""
    pictures = frames(out, gray=True)
    source_pictures = [frames(clip, gray=True, rate=p["rate_text"]) + frames(clip, gray=True)[-1:] * 2
                       for clip in clips]

    def shown(i):
        """The clip showing output frame i outside a transition, and its frame."""
        for k, (start, first) in enumerate(p["items"]):
            end = p["items"][k + 1][0] if k + 1 < len(p["items"]) else p["total"]
            if k + 1 < len(p["items"]):
                end += p["transitions"][k][1]
            if start <= i < end:
                in_lead = k > 0 and i < start + p["transitions"][k - 1][1]
                in_tail = k + 1 < len(p["items"]) and i >= p["transitions"][k][0]
                if not in_lead and not in_tail:
                    return k, i - start + first
        return None

    for a, b in p["encoded"]:
        for i in (a, b):
            at = shown(i)
            if at is None or not (0 <= i < len(pictures)):
                continue
            k, f = at
            value = psnr(pictures[i], source_pictures[k][f], 255)
            c.check(value >= 35, f"{name}: seam frame {i} at {value:.1f} dB of its source")

    for t, (start, length) in enumerate(p["transitions"]):
        mid = start + length // 2
        (sa, fa), (sb, fb) = p["items"][t], p["items"][t + 1]
        pa = source_pictures[t][mid - sa + fa]
        pb = source_pictures[t + 1][mid - sb + fb]
        out_px = pictures[mid]
        near_a = sum(abs(x - y) < 12 for x, y in zip(out_px, pa)) / len(out_px)
        near_b = sum(abs(x - y) < 12 for x, y in zip(out_px, pb)) / len(out_px)
        c.check(near_a > 0.1 and near_b > 0.1,
                f"{name}: transition {t + 1}'s middle shows both clips "
                f"({near_a:.0%} of one, {near_b:.0%} of the other)")


def check_sound(c, name, clips, out, p):
    # The sound around each seam is the clip's own, in step with the
    # picture: within half a packet of where the plan puts it.
    out_sound = sound(out)
    for k, (start, first) in enumerate(p["items"]):
        src = sound(clips[k])
        offset = round((start - first) * SR / p["rate"])
        lo = start + (p["transitions"][k - 1][1] if k > 0 else 0)
        hi = p["transitions"][k][0] if k < len(p["transitions"]) else p["total"]
        for frame in (lo + 3, hi - 6):
            at = round(frame * SR / p["rate"])
            if at - offset - 1300 < 0 or at + 2500 > len(out_sound):
                continue
            lag = best_lag(out_sound, src, at, offset)
            c.check(abs(lag) <= 512, f"{name}: clip {k + 1}'s sound at frame {frame} is "
                    f"{1000 * lag / SR:+.1f} ms from its picture")


def shift_sync_table(path):
    """Moves every entry of the video's sync-sample table after the first
    one sample on, as a damaged or hostile file may have it."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"stss")
    count = struct.unpack(">I", data[at + 8:at + 12])[0]
    for k in range(1, count):
        entry = at + 12 + 4 * k
        data[entry:entry + 4] = struct.pack(">I", struct.unpack(">I", data[entry:entry + 4])[0] + 1)
    with open(path, "wb") as f:
        f.write(data)


def check_shifted_sync_table(c, tool, work):
    """A copy starts where the packets themselves start a picture anew, not
    where the container's table says."""
    args = KINDS["phone-1s-gop"][0][:]
    args[args.index("-g") + 1] = "12"
    args[args.index("-keyint_min") + 1] = "12"
    clips = []
    for n, picture in enumerate(PICTURES[:2]):
        path = os.path.join(work, f"sync{n}.mp4")
        make_clip(path, picture, args, 25, 3, seed=n + 1)
        clips.append(path)
    shift_sync_table(clips[1])
    check_join(c, tool, "shifted sync table", clips, os.path.join(work, "sync-out.mp4"), True)


def check_tone(c, tool, work):
    """A steady tone joined to itself: no click at the sound's seams."""
    clips = []
    for n, picture in enumerate(PICTURES[:2]):
        path = os.path.join(work, f"tone{n}.mp4")
        make_clip(path, picture, KINDS["phone-1s-gop"][0], 30, 4, sound="tone")
        clips.append(path)
    out = os.path.join(work, "tone-out.mp4")
    r = run([tool, "join", *clips, clips[0], "--output", out, "--dry-run"])
    c.check("sound: copied" in r.stdout.decode(), "tone: the sound is copied")
    run([tool, "join", *clips, clips[0], "--output", out])
    x = sound(out)
    # A sine's second difference stays within its own peak; a click is a
    # step far above it.
    d2 = [abs(x[i + 1] - 2 * x[i] + x[i - 1]) for i in range(1, len(x) - 1)]
    steady = max(d2[SR // 2:SR * 3 // 2])
    worst = max(d2[SR:len(d2) - SR])
    c.check(worst < 1.5 * steady,
            f"tone: the largest second difference {worst:.5f} is that of the tone ({steady:.5f})")
    gaps = run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                "packet=pts,duration", "-of", "csv=p=0", out]).stdout.decode().split()
    ends = [(int(a), int(b)) for a, b in (g.split(",")[:2] for g in gaps if g.count(",") >= 1)]
    c.check(all(ends[i][0] + ends[i][1] == ends[i + 1][0] for i in range(len(ends) - 1)),
            "tone: the sound's packets follow each other without gap or overlap")


def check_refusals(c, tool, work, base):
    other = os.path.join(work, "other-size.mp4")
    ffmpeg(*lavfi("testsrc", (256, 144), 30, 3), "-f", "lavfi", "-i", f"sine=r={SR}:d=3",
           *KINDS["phone-1s-gop"][0], other)
    hevc = os.path.join(work, "x265-closed-gop0.mp4")
    for n, (clips, why) in enumerate((([base, other], "size 256x144"),
                                      ([base, hevc], "codec hevc"))):
        out = os.path.join(work, f"refused{n}.mp4")
        r = run([tool, "join", *clips, "--output", out, "--copy", "always"])
        line = r.stderr.decode().strip()
        c.check(r.returncode != 0 and why in line and "\n" not in line and
                not os.path.exists(out), f"always refuses: {line}")
        r = run([tool, "join", *clips, "--output", out, "--copy", "auto", "--progress"])
        told = r.stderr.decode()
        c.check(r.returncode == 0 and "encoded, as" in told and why in told,
                f"auto falls back for {os.path.basename(clips[1])}")
        said = decode_errors(out)
        c.check(not said, f"auto's fallback decodes cleanly {said[:200]!r}")
    out = os.path.join(work, "never.mp4")
    r = run([tool, "join", base, base, "--output", out, "--copy", "never", "--dry-run"])
    c.check("copied" not in r.stdout.decode(), "never copies nothing")


# Each step waits on the media element's own state, not on a clock.
LOAD = """
const v = document.createElement('video');
v.id = 'v'; v.muted = true; v.preload = 'auto'; v.src = arguments[0];
document.body.replaceChildren(v);
"""
STATE = """
const v = document.getElementById('v');
return {ready: v.readyState, seeking: v.seeking, ended: v.ended, time: v.currentTime,
        error: v.error ? v.error.code + ' ' + v.error.message : null};
"""
DRAW = """
const v = document.getElementById('v');
const canvas = document.createElement('canvas');
canvas.width = v.videoWidth; canvas.height = v.videoHeight;
const g = canvas.getContext('2d');
g.drawImage(v, 0, 0);
const d = g.getImageData(0, 0, canvas.width, canvas.height).data;
let sum = 0;
for (let i = 0; i < d.length; i += 4) sum += d[i] + d[i + 1] + d[i + 2];
return sum;
"""


def rgb_sum(path, t):
    """The sum of the RGB samples of the frame shown at t seconds."""
    raw = run(["ffmpeg", "-v", "error", "-ss", f"{t:.6f}", "-i", path, "-frames:v", "1",
               "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"]).stdout
    return sum(raw) - sum(raw[3::4])


class RangeHandler(http.server.SimpleHTTPRequestHandler):
    """Files with byte ranges, without which a browser cannot seek a video
    beyond what it has read."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        m = re.match(r"bytes=(\d+)-(\d*)$", self.headers.get("Range", ""))
        path = self.translate_path(self.path)
        if not m or not os.path.isfile(path):
            return super().do_GET()
        size = os.path.getsize(path)
        first = int(m.group(1))
        last = min(int(m.group(2)) if m.group(2) else size - 1, size - 1)
        if first > last:
            self.send_error(416)
            return
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(first)
            left = last - first + 1
            while left > 0:
                chunk = f.read(min(left, 1 << 20))
                if not chunk:
                    break
                try:
                    self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    return
                left -= len(chunk)


def check_browser(c, work, outputs):
    chromium = find("DRAVELIN_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    chromedriver = find("DRAVELIN_CHROMEDRIVER", ["chromedriver"])
    if not chromium or not chromedriver:
        print("join_copy: chromium and chromedriver are needed for --browser")
        return 1 if os.environ.get("CI") else SKIPPED

    def handler(*args, **kw):
        return RangeHandler(*args, directory=work, **kw)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    browser = Browser(chromium, chromedriver, os.path.join(work, "profile"))
    try:
        browser.call("POST", "/url", {"url": base + "/"})
        browser.call("POST", "/timeouts", {"script": 120000})
        for path, seams in outputs:
            name = os.path.basename(path)
            browser.run(LOAD, base + "/" + name)
            browser.wait("const v = document.getElementById('v');"
                         "return v.readyState >= 2 || v.error;", f"{name} to load")
            # A paused video seeked in headless Chromium keeps showing its
            # last frame: each seam is played into, then drawn.
            drawn, expected = [], []
            for t in seams:
                browser.run("const v = document.getElementById('v');"
                            "v.currentTime = arguments[0]; v.play();", t)
                browser.wait("const v = document.getElementById('v');"
                             f"return v.currentTime > {t + 0.05} || v.ended || v.error;",
                             f"{name} to play from {t:.2f} s")
                browser.run("document.getElementById('v').pause();")
                shown = browser.run("return document.getElementById('v').currentTime;")
                drawn.append(browser.run(DRAW))
                expected.append(rgb_sum(path, shown))
            browser.run("const v = document.getElementById('v');"
                        "v.currentTime = 0; v.playbackRate = 4; v.play();")
            browser.wait("const v = document.getElementById('v'); return v.ended || v.error;",
                         f"{name} to play to its end", timeout=120)
            state = browser.run(STATE)
            near = all(abs(d - e) <= 0.02 * e for d, e in zip(drawn, expected))
            c.check(state["error"] is None and state["ended"] and near,
                    f"Chromium plays {name} to its end and shows ffmpeg's picture at each of "
                    f"its {len(seams)} seams ({state}, {drawn} against {expected})")
    finally:
        browser.close()
        server.shutdown()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--browser", action="store_true")
    parser.add_argument("--kinds", default=",".join(KINDS))
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="dravelin-copy-")
    c = Checks()
    outputs = []
    try:
        global W, H
        for kind in options.kinds.split(","):
            codec_args, ext, rate, expect, seconds = KINDS[kind][:5]
            shape = shape_of(kind)
            W, H = shape.get("size", (320, 180))
            counts = shape.get("counts", (2, 3))
            clips = []
            for n, picture in enumerate(PICTURES[:max(counts)]):
                path = os.path.join(work, f"{kind}{n}{ext}")
                make_clip(path, picture, codec_args, rate, seconds, seed=n + 1, shape=shape)
                clips.append(path)
            for count in counts:
                out = os.path.join(work, f"{kind}-{count}{ext}")
                check_join(c, options.tool, kind, clips[:count], out, expect)
                if ext == ".mp4" and os.path.exists(out):
                    p = plan_of(options.tool, clips[:count], out)
                    seams = sorted({v for a, b in p["encoded"] for v in (a, b + 1)
                                    if v < p["total"]})
                    # From two frames before each seam, played across it.
                    outputs.append((out, [max(0, v - 1.5) / p["rate"] for v in seams]))
        W, H = 320, 180
        if "x265-closed-gop" in options.kinds:
            base = os.path.join(work, "base.mp4")
            make_clip(base, "testsrc2", KINDS["phone-1s-gop"][0], 30, 3)
            check_refusals(c, options.tool, work, base)
        check_shifted_sync_table(c, options.tool, work)
        check_tone(c, options.tool, work)
        if options.browser:
            skipped = check_browser(c, work, outputs)
            if skipped:
                return skipped
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return c.finish("join_copy")


if __name__ == "__main__":
    sys.exit(main())
