#!/usr/bin/env python3
"""Writes the seed corpus of dravelin_tool_fuzz into fuzz/tool-corpus/.

Each seed is one input in the layout described at the top of ToolFuzz.cpp:
a part byte, then pieces separated by NUL bytes; keep the two in step.
"""
import os

COMMAND_LINE, JOIN_PLAN, PREVIEW = 0, 1, 2
PREVIEW_HOST = "Host: 127.0.0.1:8080"  # the port ToolFuzz.cpp gives the handler


def seed(part, *pieces):
    return bytes([part]) + b"\0".join(p.encode() for p in pieces)


def flat(width=96, height=54, rate="30000/1001", avg=None, aspect="1:1", seconds="2.002000",
         audio=("44100", "1", "mono"), extra=(), cover=False, file_seconds=None):
    """ffprobe -of flat as the tool asks for it (tool/media/Probe.cpp)."""
    lines = []
    s = 0
    if cover:
        lines += ['streams.stream.0.codec_type="video"', "streams.stream.0.width=600",
                  "streams.stream.0.height=600", 'streams.stream.0.r_frame_rate="90000/1"',
                  "streams.stream.0.disposition.attached_pic=1"]
        s = 1
    p = "streams.stream.%d." % s
    lines += [p + 'codec_type="video"', p + "width=%d" % width, p + "height=%d" % height,
              p + 'sample_aspect_ratio="%s"' % aspect, p + 'r_frame_rate="%s"' % rate,
              p + 'avg_frame_rate="%s"' % (avg or rate), p + 'duration="%s"' % seconds,
              p + "disposition.attached_pic=0"]
    lines += [p + e for e in extra]
    if audio:
        p = "streams.stream.%d." % (s + 1)
        lines += [p + 'codec_type="audio"', p + 'sample_rate="%s"' % audio[0],
                  p + "channels=%s" % audio[1], p + 'r_frame_rate="0/0"',
                  p + 'avg_frame_rate="0/0"', p + 'duration="%s"' % seconds,
                  p + "disposition.attached_pic=0"]
        if audio[2]:
            lines.append(p + 'channel_layout="%s"' % audio[2])
    lines.append('format.duration="%s"' % (file_seconds or seconds))
    return "\n".join(lines) + "\n"


SEEDS = {
    "help": seed(COMMAND_LINE),
    "version": seed(COMMAND_LINE, "--version"),
    "unknown-command": seed(COMMAND_LINE, "wipe", "--output", "o.png"),
    "render": seed(COMMAND_LINE, "render", "--output", "o.png", "--size", "64x36",
                   "--completion", "50%", "--center", "10,20%", "--reverse", "--quality", "low",
                   "--depth", "16", "--downsample", "2,3", "--pixel-aspect", "0.9",
                   "--background", "checker", "--threads", "4"),
    "render-equals": seed(COMMAND_LINE, "render", "--output=o.exr", "--completion=0.25",
                          "--input=in.png", "--depth=float", "--lib=./Dravelin.so"),
    "render-help": seed(COMMAND_LINE, "render", "--help"),
    "render-bad-size": seed(COMMAND_LINE, "render", "--output", "o.png", "--size", "0x99999"),
    "render-size-and-input": seed(COMMAND_LINE, "render", "--output", "o.png", "--input",
                                  "a.png", "--size", "8x8"),
    "render-downsample-max": seed(COMMAND_LINE, "render", "--output", "o.png", "--downsample",
                                  "2147483647"),
    "sequence": seed(COMMAND_LINE, "sequence", "--output", "f_%04d.png", "--frames", "12",
                     "--fps", "29.97", "--from", "10%", "--to", "0.9", "--range", "2-5",
                     "--progress", "--reverse", "--background", "#336699"),
    "sequence-completion": seed(COMMAND_LINE, "sequence", "--output", "o.mp4", "--completion",
                                "1"),
    "sequence-range-bad": seed(COMMAND_LINE, "sequence", "--output", "o.mp4", "--range", "5-2"),
    "sheet": seed(COMMAND_LINE, "sheet", "--output", "s.png", "--tile", "4096", "--input",
                  "testcard", "--downsample", "4"),
    "info": seed(COMMAND_LINE, "info", "--lib", "/usr/lib/Dravelin.so"),
    "preview": seed(COMMAND_LINE, "preview", "--port", "65535", "--open", "--size", "320x180",
                    "--threads", "1024"),
    "preview-flag-value": seed(COMMAND_LINE, "preview", "--open=1"),
    "join": seed(COMMAND_LINE, "join", "a.mp4", "b.mov", "--output", "o.webm", "--duration",
                 "0.5", "--offset", "1.25", "--depth", "16", "--center", "50%,50%",
                 "--quality", "high", "--progress", "--threads", "2"),
    "join-one-clip": seed(COMMAND_LINE, "join", "a.mp4", "--output", "o.mp4"),
    "join-missing-value": seed(COMMAND_LINE, "join", "a.mp4", "b.mp4", "--output"),
    "plan": seed(JOIN_PLAN, flat(), flat(width=64, height=48, rate="25/1", aspect="4:3",
                                         seconds="3.000000", audio=None)),
    "plan-offset": seed(JOIN_PLAN, flat(seconds="10.0"), flat(seconds="4.0"), "--offset", "3",
                        "--duration", "2.5", "--depth", "16"),
    "plan-silent": seed(JOIN_PLAN, flat(audio=None), flat(audio=None, rate="60/1")),
    "plan-cover-and-layout": seed(
        JOIN_PLAN, flat(cover=True, seconds="N/A", file_seconds="12.345000",
                        audio=("48000", "6", "5.1(side)")),
        flat(audio=("22050", "2", ""), avg="0/0")),
    "plan-rotated": seed(JOIN_PLAN, flat(width=1920, height=1080,
                                         extra=["side_data_list.side_data.0.rotation=-90"]),
                         flat(extra=['tags.rotate="270"'], aspect="0:1")),
    "plan-too-short": seed(JOIN_PLAN, flat(seconds="0.5"), flat(), "--duration", "1"),
    "plan-offset-after": seed(JOIN_PLAN, flat(), flat(), "--offset", "1.9"),
    "plan-one-frame": seed(JOIN_PLAN, flat(rate="1000/1", seconds="0.001"),
                           flat(rate="1/1", seconds="1"), "--duration", "0.001"),
    "plan-three-clips": seed(JOIN_PLAN, flat(seconds="4"), flat(rate="25/1", seconds="3"),
                             flat(audio=("48000", "6", "5.1(side)"), seconds="5"),
                             "--duration", "0.5", "--ease", "ease-in-out", "--fps", "30000/1001",
                             "--size", "64x48"),
    "plan-hard-cut": seed(JOIN_PLAN, flat(), flat(), "--duration", "0", "--audio-curve", "linear"),
    "plan-no-video": seed(JOIN_PLAN, 'streams.stream.0.codec_type="audio"\n'
                          'format.duration="1.0"\n', flat()),
    "plan-no-rate": seed(JOIN_PLAN, flat(rate="0/0"), flat()),
    # An .mp4 whose video timescale was damaged to 1: 50 frames in a time base of whole seconds.
    "plan-damaged-time-base": seed(JOIN_PLAN, flat(), flat(rate="1/512", extra=[
        'time_base="1/1"', 'nb_frames="50"'])),
    "preview-page": seed(PREVIEW, "GET", "/", PREVIEW_HOST, "Sec-Fetch-Site: cross-site",
                         "Sec-Fetch-Mode: navigate"),
    "preview-info": seed(PREVIEW, "GET", "/info", PREVIEW_HOST),
    "preview-frame": seed(PREVIEW, "GET", "/frame.png?completion=50%25&center=10,20%25"
                          "&reverse=1&quality=low&downsample=2,3&background=checker", PREVIEW_HOST,
                          "Sec-Fetch-Site: same-origin"),
    "preview-frame-head": seed(PREVIEW, "HEAD", "/frame.png?completion=1&downsample=2147483647",
                               PREVIEW_HOST),
    "preview-bad-parameter": seed(PREVIEW, "GET", "/frame.png?completion=0.5&completion=1%00x",
                                  PREVIEW_HOST),
    "preview-other-host": seed(PREVIEW, "GET", "/info", "Host: evil.example:8080"),
    "preview-two-hosts": seed(PREVIEW, "GET", "/info", PREVIEW_HOST, "host: 127.0.0.1:8080"),
    "preview-other-method": seed(PREVIEW, "POST", "/info", PREVIEW_HOST, "Content-Length: 99999999"),
    "preview-traversal": seed(PREVIEW, "GET", "/%2e%2e/etc/passwd", PREVIEW_HOST),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tool-corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
