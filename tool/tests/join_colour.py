#!/usr/bin/env python3
"""dravelin join's colours on real streams that ffmpeg makes here.

    join_colour.py --tool PATH/dravelin

The joins are encoded whole (--copy never), so that only the frames' path
is tried, but two: an 8-bit clip beside a 10-bit one is not copied, and
untagged clips copied. Clips of one signal (10-bit HLG HEVC in .mov, 10-bit
PQ HEVC with mastering display and content light in .mp4, H.264 High 10)
joined into .mp4 and .mov: ffmpeg
decodes the output without a word, its pixel format, profile and bit depth
are the ones wanted and its colour tags are the source's; a PQ output
carries the source's mastering display and content light; --depth 8 gives
8 bits. Mixed edits (an SDR clip in a PQ edit, a PQ clip in an SDR edit, a
still in an HLG edit): the converted clip's last frame is close to ffmpeg's
own conversion of it, and far from the same samples merely retagged;
--dry-run says which clip is converted to what. Untagged H.264 and HEVC
clips joined by copying: the container, the copied pieces' frames and the
stretch's say one description, and a copied frame keeps its pixels.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from streams_support import (Checks, decode_errors, ffmpeg, frame_hashes, lavfi,  # noqa: E402
                             probe, psnr, raw_frames, run)

W, H, RATE, SECONDS = 320, 240, 30, 2
MASTER = "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,1)"
TAGS = ("color_space", "color_transfer", "color_primaries", "color_range")


def x265(transfer, params=""):
    return ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
            "-color_primaries", "bt2020", "-color_trc", transfer, "-colorspace", "bt2020nc",
            "-x265-params", "log-level=error" + params]


# Each source: the picture, its codec arguments, the container.
SOURCES = {
    "hlg-a": ("testsrc2", x265("arib-std-b67") + ["-tag:v", "hvc1"], ".mov"),
    "hlg-b": ("testsrc", x265("arib-std-b67") + ["-tag:v", "hvc1"], ".mov"),
    "pq-a": ("testsrc2", x265("smpte2084", f":master-display={MASTER}:max-cll=1000,400"),
             ".mp4"),
    "pq-b": ("smptehdbars", x265("smpte2084", f":master-display={MASTER}:max-cll=1000,400"),
             ".mp4"),
    "high10-a": ("testsrc2", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                              "yuv420p10le", "-colorspace", "bt709", "-color_primaries", "bt709",
                              "-color_trc", "bt709"], ".mp4"),
    "high10-b": ("testsrc", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                             "yuv420p10le", "-colorspace", "bt709", "-color_primaries", "bt709",
                             "-color_trc", "bt709"], ".mp4"),
    "sdr": ("smptehdbars", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                            "bt709"], ".mp4"),
    # Keyframes every half second: a clip that can be copied.
    "sdr-copyable": ("testsrc2", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                  "yuv420p", "-g", "15", "-colorspace", "bt709",
                                  "-color_primaries", "bt709", "-color_trc", "bt709"], ".mp4"),
    # Copyable, and tagged nowhere: the output decides its description.
    "untagged-h264": ("testsrc2", ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                                   "yuv420p", "-g", "15"], ".mp4"),
    "untagged-hevc": ("testsrc2", ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt",
                                   "yuv420p", "-x265-params", "log-level=error:keyint=15"],
                      ".mp4"),
}

# Joins of one signal: the sources, the output's container, the options,
# and the pixel format, profile and bits wanted.
SAME = [
    # The output's codec follows the clips' (HEVC here) unless --codec says.
    ("HLG .mov into .mov", ["hlg-a", "hlg-b"], ".mov", [], "yuv420p10le", "Main 10", 10),
    # ffmpeg decodes ProRes 4444 at 12 bits, whatever it was made from.
    ("HLG .mov into ProRes", ["hlg-a", "hlg-b"], ".mov", ["--codec", "prores"], "yuva444p12le",
     "4444", 12),
    ("HLG .mov into .mp4", ["hlg-a", "hlg-b"], ".mp4", [], "yuv420p10le", "Main 10", 10),
    ("PQ with HDR10 metadata", ["pq-a", "pq-b", "pq-a"], ".mp4", [], "yuv420p10le", "Main 10",
     10),
    ("PQ with HDR10 metadata into H.264", ["pq-a", "pq-b"], ".mp4", ["--codec", "h264"],
     "yuv420p10le", "High 10", 10),
    ("H.264 High 10", ["high10-a", "high10-b"], ".mp4", [], "yuv420p10le", "High 10", 10),
    ("H.264 High 10 at --depth 8", ["high10-a", "high10-b"], ".mp4", ["--depth", "8"],
     "yuv420p", "High", 8),
    ("PQ at --depth 8", ["pq-a", "pq-b"], ".mp4", ["--depth", "8"], "yuv420p", "Main", 8),
]

# Mixed edits: the sources (a still is "still"), the output's signal as
# zscale names it, the conversion ffmpeg makes of the last source into it
# (a filter from its decoded frame, given its description), and the words
# --dry-run says of it.
TO_PQ = "t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=203"
TO_HLG = "t=arib-std-b67:p=bt2020:m=bt2020nc:r=tv:npl=203"
MIXED = [
    ("an SDR clip in a PQ edit", ["pq-b", "sdr"],
     f"zscale=tin=bt709:pin=bt709:min=bt709:rin=tv:{TO_PQ},format=yuv420p10le",
     "converted from bt709 SDR to bt2020 PQ, SDR white at 203 cd/m²"),
    ("a PQ clip in an SDR edit", ["sdr", "pq-b"],
     # ffmpeg's own recipe, clipped to SDR's gamut in RGB, as a frame is
     # before the wipe is drawn on it.
     "zscale=t=linear:npl=203,format=gbrpf32le,zscale=p=bt709,tonemap=mobius:desat=0,"
     "zscale=t=bt709,format=gbrp16le,zscale=m=bt709:r=tv,format=yuv420p10le",
     "converted from bt2020 PQ to bt709 SDR, tone-mapped into SDR"),
    ("a still in an HLG edit", ["hlg-a", "still"],
     f"format=gbrp,zscale=tin=iec61966-2-1:pin=bt709:{TO_HLG},format=yuv420p10le",
     "converted from bt709 SDR to bt2020 HLG, SDR white at 203 cd/m²"),
]


def stream(path):
    return probe(path, "-show_streams", "-show_entries", "stream_side_data")["streams"][0]


def side_data(stream, kind):
    for d in stream.get("side_data_list", []):
        if d.get("side_data_type") == kind:
            return {k: v for k, v in d.items() if k != "side_data_type"}
    return None


def frame_side_data(path, kind):
    frames = probe(path, "-read_intervals", "%+#1", "-show_frames", "-show_entries",
                   "frame=side_data_list").get("frames", [])
    return side_data(frames[0], kind) if frames else None


def last_luma(path, filters=None):
    """The last frame's 10-bit luma, after filters when given."""
    raw = raw_frames(path, "yuv420p10le", filters)
    n = W * H * 3
    frame = raw[len(raw) - n:len(raw) - n + W * H * 2]
    return [frame[i] | frame[i + 1] << 8 for i in range(0, len(frame), 2)]


def check_same(c, tool, work, paths):
    for name, sources, ext, extra, pix_fmt, profile, bits in SAME:
        out = os.path.join(work, name.replace(" ", "_") + ext)
        r = run([tool, "join", *(paths[s] for s in sources), "--output", out, "--copy", "never",
                 "--duration", "0.5", *extra])
        if r.returncode != 0:
            c.check(False, f"{name}: join fails: {r.stderr.decode().strip()}")
            continue
        said = decode_errors(out)
        c.check(not said, f"{name}: ffmpeg decodes it without a word {said[:200]!r}")
        got, src = stream(out), stream(paths[sources[0]])
        c.check((got["pix_fmt"], got.get("profile")) == (pix_fmt, profile),
                f"{name}: {pix_fmt} {profile} (got {got['pix_fmt']} {got.get('profile')})")
        depth = int(got.get("bits_per_raw_sample", 0) or 0) or bits
        c.check(depth == bits, f"{name}: {bits} bits (got {depth})")
        tags = [got.get(t) for t in TAGS]
        c.check(tags == [src.get(t) for t in TAGS], f"{name}: the source's colour tags ({tags})")
        if sources[0].startswith("pq"):
            for kind in ("Mastering display metadata", "Content light level metadata"):
                want = frame_side_data(paths[sources[0]], kind)
                c.check(want is not None and side_data(got, kind) == want,
                        f"{name}: the container carries the source's {kind.lower()}")


def check_mixed(c, tool, work, paths):
    for name, sources, reference, words in MIXED:
        out = os.path.join(work, name.replace(" ", "_") + ".mp4")
        clips = [paths[s] for s in sources]
        r = run([tool, "join", *clips, "--output", out, "--copy", "never", "--dry-run"])
        c.check(words in r.stdout.decode(), f"{name}: --dry-run says the last clip is {words}")
        r = run([tool, "join", *clips, "--output", out, "--copy", "never"])
        if r.returncode != 0:
            c.check(False, f"{name}: join fails: {r.stderr.decode().strip()}")
            continue
        said = decode_errors(out)
        c.check(not said, f"{name}: ffmpeg decodes it without a word {said[:200]!r}")
        got = last_luma(out)
        want = last_luma(clips[-1], reference)
        retagged = last_luma(clips[-1])
        close, far = psnr(got, want, 1023), psnr(got, retagged, 1023)
        c.check(close >= 30 and close > far + 6,
                f"{name}: the converted clip is within 30 dB of ffmpeg's conversion "
                f"({close:.1f} dB) and not merely retagged ({far:.1f} dB)")


def frame_tags(path, at):
    """The colour tags of the frame shown at `at` seconds."""
    frames = probe(path, "-read_intervals", f"{max(0, at - 0.5)}%+#30", "-show_frames",
                   "-show_entries",
                   "frame=pts_time,color_space,color_transfer,color_primaries,color_range"
                   ).get("frames", [])
    best = min(frames, key=lambda f: abs(float(f["pts_time"]) - at))
    return [best.get(t) for t in TAGS]


def check_one_description(c, tool, work, paths):
    """A copy join of untagged clips states one description everywhere: in
    the container, in the copied pieces' headers and in the stretch's,
    without a copied frame's pixels changing."""
    for source in ("untagged-h264", "untagged-hevc"):
        out = os.path.join(work, source + "-copied.mp4")
        clip = paths[source]
        r = run([tool, "join", clip, clip, "--output", out, "--copy", "always",
                 "--duration", "0.5"])
        if r.returncode != 0:
            c.check(False, f"{source}: join fails: {r.stderr.decode().strip()}")
            continue
        described = stream(out)
        container = [described.get(t) for t in TAGS]
        # The first clip's copied start, the stretch around the transition
        # and the second clip's copied end.
        pieces = {at: frame_tags(out, at) for at in (0.1, SECONDS - 0.25, 2 * SECONDS - 0.6)}
        c.check(all(t == container for t in pieces.values()) and "unknown" not in container
                and None not in container,
                f"{source}: the container and every piece say {container} (got {pieces})")
        first = frame_hashes(clip, "-frames:v", "1")
        c.check(first and frame_hashes(out, "-frames:v", "1") == first,
                f"{source}: a copied frame decodes to the source's pixels")


def check_copying(c, tool, work, paths):
    """An 8-bit clip that is copied beside another is encoded beside a
    10-bit one: a copy would bring the whole output down to 8 bits."""
    out = os.path.join(work, "copying.mp4")
    alone = run([tool, "join", paths["sdr-copyable"], paths["sdr-copyable"], "--output", out,
                 "--dry-run"]).stdout.decode()
    c.check("A: copied" in alone, "8 bits, copying: the clip is copied beside its like")
    r = run([tool, "join", paths["sdr-copyable"], paths["high10-b"], "--output", out])
    if r.returncode != 0:
        c.check(False, f"8 and 10 bits, copying: join fails: {r.stderr.decode().strip()}")
        return
    got = stream(out)
    c.check((got["pix_fmt"], got.get("profile")) == ("yuv420p10le", "High 10"),
            f"8 and 10 bits, copying: the output keeps 10 (got {got['pix_fmt']})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="dravelin-colour-")
    c = Checks()
    try:
        paths = {}
        for name, (picture, args, ext) in SOURCES.items():
            paths[name] = os.path.join(work, name + ext)
            ffmpeg(*lavfi(picture, (W, H), RATE, SECONDS), *args, paths[name])
        paths["still"] = os.path.join(work, "still.png")
        ffmpeg(*lavfi("smptehdbars", (W, H)), "-frames:v", "1", paths["still"])
        check_same(c, options.tool, work, paths)
        check_mixed(c, options.tool, work, paths)
        check_copying(c, options.tool, work, paths)
        check_one_description(c, options.tool, work, paths)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return c.finish("join_colour")


if __name__ == "__main__":
    sys.exit(main())
