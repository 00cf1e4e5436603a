#!/usr/bin/env python3
"""Writes the seed corpus of dravelin_fuzz into fuzz/corpus/.

Each seed is one host call in the input layout described at the top of
HostFuzz.cpp; keep the two in step.
"""
import os
import struct

ABOUT, GLOBAL, PARAMS, OTHER, RENDER = 0, 1, 2, 3, 4
D8, D16, DFLOAT = 0, 1, 2
F = {name: 1 << i for i, name in enumerate(
    "no_basic no_world no_it8 no_it16 no_itf world_format empty_world empty_iterate "
    "copy fill sampler iterate checkout refuse throws".split())}
ONE = 65536


def seed(cmd=RENDER, other=0, out=(0, 0, 0, 0), msg=b"", unterminated=False, faults=(),
         world_format=None, codes=None, refuse=None, throws=None, depth=D8, world_flags=0,
         size=(8, 8, 8, 8), padding=(0, 0), pixels=1, fill=0x5A, extent=(0,), quality=1,
         time=(0, 1, 24), ratios=((0,), (0,), (0,)), setup=True, completion=(0, ONE // 2),
         centre=(0, 100, 100), reverse=0, keys=()):
    b = struct.pack("<B", cmd)
    if cmd == OTHER:
        b += struct.pack("<i", other)
    b += struct.pack("<Iiii", *out)
    b += struct.pack("<BB", len(msg), 1 if unterminated else 0) + msg
    bits = 0
    for f in faults:
        bits |= F[f]
    b += struct.pack("<H", bits)
    if "world_format" in faults:
        b += struct.pack("<B", world_format[0])
        if world_format[0] >= 4:
            b += struct.pack("<I", world_format[1])
    for f in ("copy", "fill", "sampler", "iterate", "checkout"):
        if f in faults:
            b += struct.pack("<i", (codes or {}).get(f, 0))
    if "refuse" in faults:
        b += struct.pack("<Bi", *refuse)
    if "throws" in faults:
        b += struct.pack("<Bi", *throws)
    b += struct.pack("<BBBBBBBBIB", depth, world_flags, *size, *padding, pixels, fill)
    b += pack_mode(extent, {0: "", 1: "<BBBB", 2: "<bbbb", 3: "<B", 4: "<BBBB", 5: "<iiii"})
    b += struct.pack("<B", quality if quality in (0, 1) else 2)
    if quality not in (0, 1):
        b += struct.pack("<i", quality)
    b += struct.pack("<iiI", *time)
    for r in ratios:
        b += pack_mode(r, {0: "", 1: "<bB", 2: "<iI", 3: "<B"})
    b += struct.pack("<B", 0 if setup else 1)
    if setup:
        b += value(1, completion) + value(2, centre) + value(3, (reverse,))
        b += struct.pack("<B", len(keys))
        for index, t, v in keys:
            b += struct.pack("<Bh", index - 1, int(t * 8)) + value(index, v)
    return b


def pack_mode(v, formats):
    """A mode byte, then the values in that mode's format."""
    fmt = formats[v[0]]
    return struct.pack("<B", v[0]) + (struct.pack(fmt, *v[1:]) if fmt else b"")


def value(index, v):
    if index == 1:  # 0: u16 value, 1: any i32, 2: zero, 3: one
        return pack_mode(v, {0: "<H", 1: "<i", 2: "", 3: ""})
    if index == 2:  # 0: percent of the layer plus 50, 1: any i32 pair, 2: i16.u16 pair
        return pack_mode(v, {0: "<BB", 1: "<ii", 2: "<HHHH"})
    return struct.pack("<i", v[0])


SEEDS = {
    "about-empty": seed(cmd=ABOUT),
    "about-unterminated": seed(cmd=ABOUT, msg=b"host note", unterminated=True),
    "global-flags": seed(cmd=GLOBAL, out=(7, 0x40000001, 0x10, 9)),
    "params": seed(cmd=PARAMS),
    "params-refused": seed(cmd=PARAMS, faults=("refuse",), refuse=(1, 77)),
    "params-throws": seed(cmd=PARAMS, faults=("throws",), throws=(0, 0)),
    "other-command": seed(cmd=OTHER, other=7, out=(1, 2, 3, 4), msg=b"keep"),
    "render8-forward": seed(),
    "render16-reverse-low": seed(depth=D16, quality=0, completion=(0, 20000), reverse=1),
    "render-float": seed(depth=DFLOAT, completion=(0, 40000), centre=(0, 70, 120)),
    "render-copy": seed(completion=(2,)),
    "render-clear": seed(completion=(3,), reverse=1),
    "render-zero-pixel-ratio": seed(ratios=((1, 0, 1), (0,), (0,))),
    "render-half-res": seed(ratios=((3, 2), (3, 0), (0,)), size=(12, 6, 12, 6)),
    "render-negative-ratio": seed(ratios=((1, -1, 1), (0,), (1, 1, 2))),
    "render-extent-outside": seed(extent=(2, -3, 2, 4, -5)),
    "render-extent-inverted": seed(extent=(4, 2, 2, 1, 2), depth=D16),
    "render-extent-raw": seed(extent=(5, -2**31, 3, 2**31 - 1, 5)),
    "render-unknown-format": seed(faults=("world_format",), world_format=(4, 0x12345678)),
    "render-no-world-suite16": seed(depth=D16, faults=("no_world",)),
    "render-no-iterate": seed(faults=("no_it8",)),
    "render-empty-suites": seed(faults=("empty_world", "empty_iterate")),
    "render-sampler-fails": seed(faults=("sampler",), codes={"sampler": 1234}),
    "render-copy-fails": seed(faults=("copy",), codes={"copy": 99}, completion=(2,)),
    "render-checkout-fails": seed(faults=("checkout",)),
    "render-no-basic": seed(faults=("no_basic",)),
    "render-centre-far": seed(centre=(1, 2**31 - 1, -2**31), completion=(0, 60000)),
    "render-keys": seed(keys=((1, 0, (0, 10000)), (1, 2, (0, 60000)), (2, 1, (0, 0, 200))),
                        time=(24, 1, 24)),
    "render-no-params": seed(setup=False),
    "render-no-output": seed(world_flags=2),
    "render-different-sizes": seed(size=(5, 9, 11, 4), padding=(3, 1), depth=DFLOAT),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
