#!/usr/bin/env python3
"""Writes resources/sounds/Alert.wav: the short chime the notifications step
plays as a sample when the sound is switched on. Deterministic, so the file
can be made again bit for bit."""
import math
import struct
import sys
import wave

RATE = 22050
DURATION = 0.22


def sample(t):
    # Two partials with a fast attack and an exponential decay.
    envelope = min(t / 0.004, 1.0) * math.exp(-t * 18)
    return envelope * (0.6 * math.sin(2 * math.pi * 1318.5 * t) + 0.3 * math.sin(2 * math.pi * 1975.5 * t))


def main(path):
    frames = b"".join(struct.pack("<h", int(32767 * 0.8 * sample(i / RATE))) for i in range(int(RATE * DURATION)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/sounds/Alert.wav")
