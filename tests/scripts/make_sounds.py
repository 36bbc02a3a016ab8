#!/usr/bin/env python3
"""Writes the WAV files the tool tests read, with Python's wave module, into the folder given.

tone.wav      16-bit stereo, 8000 Hz, 800 frames; the largest sample is 12000
deep.wav      24-bit mono, 11025 Hz, 300 frames, reaching both ends of the range
surround.wav  16-bit 5.1 (front left, front right, centre, LFE, surround left, surround right), 400 frames
long.wav      8-bit mono, 2^24 + 1 frames: counts a single-precision float cannot hold
"""

import math
import struct
import sys
import wave

out = sys.argv[1]


def write(name, channels, width, rate, frames):
    with wave.open(out + "/" + name, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)


tone = b"".join(struct.pack("<hh", int(12000 * math.sin(i / 5.0)), int(-9000 * math.cos(i / 7.0)))
                for i in range(800))
write("tone.wav", 2, 2, 8000, tone)


def s24(v):
    return struct.pack("<i", v)[:3]


deep = b"".join(s24(-8388608 if i == 17 else 8388607 if i == 40 else int(7000000 * math.sin(i / 9.0)))
                for i in range(300))
write("deep.wav", 1, 3, 11025, deep)

surround = b"".join(struct.pack("<6h", *(int(20000 * math.sin(i / (3.0 + c))) for c in range(6)))
                    for i in range(400))
write("surround.wav", 6, 2, 48000, surround)

write("long.wav", 1, 1, 44100, bytes((i * 7) & 0xFF for i in range(256)) * (1 << 16) + b"\x80")
