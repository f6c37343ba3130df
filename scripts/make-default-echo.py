#!/usr/bin/env python3
"""Writes the echo's default room impulse and its preset into assets/.

The impulse is made here, deterministically (a fixed seed): a direct sound, a dozen early
reflections and a darkening diffuse tail of about half a second, mono 16-bit at 44.1 kHz.
The preset names it through the state the echo reads ("convolution" / "file"). Run it again
only to change the room; the two files are committed and compiled into the program.
"""

import math
import random
import struct
import wave
from pathlib import Path

RATE = 44100
SECONDS = 0.6
NAME = "Small Room"
WAV_NAME = NAME.replace(" ", "_") + ".wav"

def make_impulse():
    rng = random.Random(4111)
    n = int(RATE * SECONDS)
    x = [0.0] * n
    x[0] = 0.6
    # Early reflections: walls a few metres away, each quieter and later than the last.
    t = 0.006
    for k in range(12):
        i = int(t * RATE)
        if i < n:
            x[i] += (0.45 * math.exp(-k / 6.0)) * (1 if rng.random() < 0.5 else -1)
        t += 0.0025 + 0.004 * rng.random()
    # Diffuse tail: noise under a 0.45 s reverberation time, through a one-pole low-pass
    # that closes as the tail decays (air and walls take the highs first).
    rt60 = 0.45
    start = int(0.012 * RATE)
    lp = 0.0
    for i in range(start, n):
        age = (i - start) / RATE
        env = math.exp(-6.91 * age / rt60) * min(1.0, age / 0.008)
        coef = 0.35 + 0.55 * min(1.0, age / rt60)
        lp = (1.0 - coef) * rng.uniform(-1.0, 1.0) + coef * lp
        x[i] += 0.5 * env * lp
    # A short fade so the file ends on silence.
    fade = int(0.05 * RATE)
    for i in range(fade):
        x[n - 1 - i] *= i / fade
    peak = max(abs(v) for v in x)
    return [v / peak * 0.9 for v in x]

def write_wav(path, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(round(v * 32767))) for v in samples))

# JUCE's binary value-tree stream: type, properties (name, var), children.
def compressed_int(value):
    un = abs(value)
    data = []
    while un > 0:
        data.append(un & 0xFF)
        un >>= 8
    head = len(data) | (0x80 if value < 0 else 0)
    return bytes([head] + data)

def string(text):
    return text.encode("utf-8") + b"\0"

def var(value):
    if isinstance(value, int):
        return compressed_int(5) + bytes([1]) + struct.pack("<i", value)
    raw = string(value)
    return compressed_int(len(raw) + 1) + bytes([5]) + raw

def tree(kind, props, children=()):
    out = string(kind) + compressed_int(len(props))
    for key, value in props:
        out += string(key) + var(value)
    out += compressed_int(len(children))
    for child in children:
        out += child
    return out

def write_preset(path):
    state = tree("Vexmire", [("numOfMods", 1)],
                 [tree("convolution", [("file", WAV_NAME)])])
    text = " ".join("%02x" % b for b in state)
    xml = ('<?xml version="1.0" encoding="UTF-8"?>\r\n\r\n'
           '<Preset name="{0}" preset_name="{0}" pack="Core" product_name="Vexmire" '
           'product_version="9.07" price="0" dirty="0"\r\n'
           '        state="{1}">\r\n'
           '  <asset/>\r\n'
           '</Preset>\r\n').format(NAME, text)
    path.write_bytes(xml.encode("utf-8"))

if __name__ == "__main__":
    assets = Path(__file__).resolve().parent.parent / "assets"
    write_wav(assets / "Vexmire_Small_Room.wav", make_impulse())
    write_preset(assets / "Vexmire_Small_Room.fx")
