#!/usr/bin/env python3
"""Writes resources/complete.wav, the program's completion sound: a short rising two-note chime
(E5 then B5 with a soft octave), 16-bit mono at 22050 Hz, about 0.45 s. Made from sine waves here,
so the sound is the project's own. Usage: scripts/complete-wav.py [output]"""

import math
import pathlib
import struct
import sys
import wave

RATE = 22050


def note(freq, start, length, total):
    out = [0.0] * total
    first = int(start * RATE)
    for i in range(int(length * RATE)):
        t = i / RATE
        attack = min(1.0, t / 0.006)
        decay = math.exp(-t * 9.0)
        v = math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(2 * math.pi * 2 * freq * t)
        if first + i < total:
            out[first + i] += attack * decay * v
    return out


def main():
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else \
        pathlib.Path(__file__).resolve().parent.parent / "resources" / "complete.wav"
    total = int(0.45 * RATE)
    a = note(659.25, 0.0, 0.30, total)
    b = note(987.77, 0.11, 0.34, total)
    peak = max(abs(x + y) for x, y in zip(a, b)) or 1.0
    frames = b"".join(struct.pack("<h", int(0.7 * 32767 * (x + y) / peak)) for x, y in zip(a, b))
    with wave.open(str(target), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
