#!/usr/bin/python3
"""Writes a 16 kHz mono WAV of synthesised speech with silences of known length.

espeak-ng speaks each phrase; the phrase is trimmed of its own leading and
trailing silence, brought to 16 kHz, and placed after a silence of the given
length. OUTPUT.json lists each phrase's first and last sample.

Usage: speech_fixture.py OUTPUT.wav SILENCE_S PHRASE [SILENCE_S PHRASE ...] SILENCE_S
"""
import json
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 16000


def speak(text):
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "160", "-w", f.name, text], check=True)
        with wave.open(f.name) as w:
            rate = w.getframerate()
            data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64) / 32768.0
    voiced = np.nonzero(np.abs(data) > 0.01)[0]
    data = data[voiced[0]:voiced[-1] + 1]
    times = np.arange(int(len(data) * RATE / rate)) / RATE
    resampled = np.interp(times, np.arange(len(data)) / rate, data)
    return resampled * (0.5 / np.max(np.abs(resampled)))


def main():
    out = sys.argv[1]
    parts, segments, position = [], [], 0
    args = sys.argv[2:]
    for i, arg in enumerate(args):
        if i % 2 == 0:
            silence = np.zeros(int(float(arg) * RATE))
            parts.append(silence)
            position += len(silence)
        else:
            speech = speak(arg)
            parts.append(speech)
            segments.append([position, position + len(speech)])
            position += len(speech)
    samples = np.clip(np.round(np.concatenate(parts) * 32767), -32768, 32767).astype("<i2")
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())
    with open(out + ".json", "w") as f:
        json.dump({"segments": segments, "samples": len(samples)}, f)


if __name__ == "__main__":
    main()
