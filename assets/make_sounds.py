#!/usr/bin/env python3
"""Makes the program's sound cues: 16 kHz mono 16-bit PCM wave files.

Usage: make_sounds.py OUTPUT_FOLDER
Only pure arithmetic, so every run writes the same bytes.
"""
import math
import os
import struct
import sys
import wave

RATE = 16000
DTMF_MS = 180
FADE_MS = 5

# The standard key pairs (row Hz, column Hz).
DTMF = {
    "1": (697, 1209), "2": (697, 1336), "3": (697, 1477),
    "4": (770, 1209), "5": (770, 1336), "6": (770, 1477),
    "7": (852, 1209), "8": (852, 1336), "9": (852, 1477),
    "star": (941, 1209), "0": (941, 1336), "pnd": (941, 1477),
}


def tone(freqs, ms, level=0.35, fade_ms=FADE_MS, harmonics=None):
    """Samples (floats) of summed sines with raised-cosine fades, so no clicks."""
    n = RATE * ms // 1000
    fade = RATE * fade_ms // 1000
    harmonics = harmonics or [(1, 1.0)]
    norm = sum(a for _, a in harmonics) * len(freqs)
    out = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * f * h * t)
                for f in freqs for h, a in harmonics) / norm
        g = 1.0
        if fade and i < fade:
            g = 0.5 - 0.5 * math.cos(math.pi * i / fade)
        elif fade and i >= n - fade:
            g = 0.5 - 0.5 * math.cos(math.pi * (n - 1 - i) / fade)
        out.append(level * g * v)
    return out


def silence(ms):
    return [0.0] * (RATE * ms // 1000)


def write(folder, name, samples):
    data = b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767))))
                    for s in samples)
    with wave.open(os.path.join(folder, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)


def melody():
    """A calm rising and falling C major phrase, about four seconds."""
    notes = [(523.25, 400), (659.25, 400), (783.99, 400), (1046.5, 600),
             (783.99, 400), (659.25, 400), (587.33, 400), (523.25, 900)]
    out = []
    for f, ms in notes:
        # Soft harmonics and long fades give a bell-like, unharsh note.
        out += tone([f], ms, level=0.3, fade_ms=min(60, ms // 4),
                    harmonics=[(1, 1.0), (2, 0.3), (3, 0.1)])
        out += silence(50)
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "wav"
    os.makedirs(folder, exist_ok=True)
    for key, pair in DTMF.items():
        write(folder, "Tone%s.wav" % key, tone(list(pair), DTMF_MS))
    # Busy-like: 425 Hz, 250 ms on, 250 ms off, 250 ms on.
    write(folder, "Hangup.wav",
          tone([425], 250, level=0.4) + silence(250) + tone([425], 250, level=0.4))
    # One ring burst; the caller repeats it every 1500 ms.
    write(folder, "ringing.wav", tone([440, 480], 1000, level=0.4, fade_ms=10))
    write(folder, "audiotuning.wav", melody())


if __name__ == "__main__":
    main()
