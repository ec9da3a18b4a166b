#!/usr/bin/python3
"""Reference log-mel features for the voice tests, written with numpy alone.

Reads float32 samples (128,000 of them) from INPUT and writes the 80 x 800
features, band major, as float32 to OUTPUT. The spectrum comes from numpy's
real FFT, the mel filters from the Slaney formulas, so nothing here shares code
or tables with the application.

Usage: logmel_reference.py INPUT OUTPUT
"""
import sys

import numpy as np


def slaney_mel(f):
    f = np.asarray(f, dtype=np.float64)
    log_step = np.log(6.4) / 27.0
    return np.where(f < 1000.0, 3.0 * f / 200.0, 15.0 + np.log(np.maximum(f, 1e-12) / 1000.0) / log_step)


def slaney_hz(m):
    m = np.asarray(m, dtype=np.float64)
    log_step = np.log(6.4) / 27.0
    return np.where(m < 15.0, 200.0 * m / 3.0, 1000.0 * np.exp(log_step * (m - 15.0)))


def mel_filters(sr=16000, n_fft=400, n_mels=80):
    fft_freqs = np.linspace(0, sr / 2, n_fft // 2 + 1)
    mel_points = np.linspace(slaney_mel(0.0), slaney_mel(sr / 2), n_mels + 2)
    hz_points = slaney_hz(mel_points)
    fdiff = np.diff(hz_points)
    ramps = hz_points[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, len(fft_freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    weights *= (2.0 / (hz_points[2:n_mels + 2] - hz_points[:n_mels]))[:, None]
    return weights


def log_mel(samples):
    x = samples.astype(np.float64)
    x = ((x - x.mean()) / np.sqrt(x.var() + 1e-7)).astype(np.float32).astype(np.float64)
    padded = np.pad(x, 200, mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(400) / 400)
    frames = np.lib.stride_tricks.sliding_window_view(padded, 400)[::160] * window
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    mel = power @ mel_filters().T
    logs = np.log10(np.maximum(mel, 1e-10))[:-1]  # 800 frames
    logs = np.maximum(logs, logs.max() - 8.0)
    return ((logs + 4.0) / 4.0).T.astype(np.float32)  # band major


def main():
    samples = np.fromfile(sys.argv[1], dtype=np.float32)
    log_mel(samples).tofile(sys.argv[2])


if __name__ == "__main__":
    main()
