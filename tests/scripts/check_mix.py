#!/usr/bin/env python3
"""Compares converted audio with what its source WAV makes by the rule named, within one step of the integers.

    check_mix.py RULE SOURCE RESULT [RULE SOURCE RESULT ...]
RULE: same (sample for sample), mono (stereo averaged), itu (5.1 into stereo: L + 0.7071 C + 0.7071 Ls,
R + 0.7071 C + 0.7071 Rs, LFE dropped, clamped), depth16 (24-bit into 16-bit by full scale, toward zero),
uxa (RESULT is a UXA file whose samples, after its 31-byte header, are the WAV's data chunk).
Prints what differs for each failing triple and exits 1, or exits 0.
"""

import math
import sys
import wave



def read(path):
    with wave.open(path) as w:
        n, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
        data = w.readframes(w.getnframes())
    if width == 1:
        samples = [b - 128 for b in data]
    else:
        samples = [int.from_bytes(data[i:i + width], "little", signed=True) for i in range(0, len(data), width)]
    return n, width, rate, [samples[i:i + n] for i in range(0, len(samples), n)]


def uxa(source, result):
    with wave.open(source) as w:
        frames = w.readframes(w.getnframes())
    with open(result, "rb") as f:
        stored = f.read()[31:31 + len(frames)]
    return [] if stored == frames else ["UXA samples differ from the WAV's"]


def compare(rule, source, result):
    if rule == "uxa":
        return uxa(source, result)
    sn, sw, sr, src = read(source)
    rn, rw, rr, res = read(result)
    full = {1: 127, 2: 32767, 3: 8388607, 4: 2147483647}
    low = {1: -128, 2: -32768, 3: -8388608, 4: -2147483648}

    def clamp(v, width):
        return max(low[width], min(full[width], v))

    if rule == "same":
        expected, width = src, sw
    elif rule == "mono":
        expected, width = [[(f[0] + f[1]) / 2] for f in src], sw
    elif rule == "itu":
        h = math.sqrt(0.5)
        expected = [[clamp(f[0] + h * f[2] + h * f[4], sw), clamp(f[1] + h * f[2] + h * f[5], sw)] for f in src]
        width = sw
    elif rule == "depth16":
        expected, width = [[math.trunc(s / 8388607 * 32767) for s in f] for f in src], 2
    else:
        return ["unknown rule " + rule]

    problems = []
    if rr != sr:
        problems.append("rate %d, not %d" % (rr, sr))
    if rw != width:
        problems.append("width %d, not %d" % (rw, width))
    if len(res) != len(expected) or (res and len(res[0]) != len(expected[0])):
        problems.append("shape %dx%d, not %dx%d" % (len(res), len(res[0]) if res else 0, len(expected),
                                                    len(expected[0]) if expected else 0))
    else:
        tolerance = 0 if rule == "same" else 1
        for i, (got, want) in enumerate(zip(res, expected)):
            if any(abs(g - w) > tolerance for g, w in zip(got, want)):
                problems.append("frame %d: %s, not %s" % (i, got, want))
                break
    return problems


failed = False
args = sys.argv[1:]
for i in range(0, len(args), 3):
    problems = compare(*args[i:i + 3])
    if problems:
        print(" ".join(args[i:i + 3]) + ": " + "; ".join(problems))
        failed = True
sys.exit(1 if failed else 0)
