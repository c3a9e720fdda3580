#!/usr/bin/env python3
"""Writes examples/arpeggio.mid from bytes: a format 1 file made for this machine.

Track 0 holds the tempo (100, then 132 beats per minute); track 1, on channel 1, a rising
arpeggio with a held bass, the mod wheel sweeping Shape, CC 74 closing the Lowpass and a pitch
bend of a whole tone on the last chord. Run it again after changing it: python3 examples/make_midi.py
"""
import os
import struct

TPQ = 480


def quantity(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def track(events):
    body = b"".join(quantity(delta) + bytes(data) for delta, data in events)
    return b"MTrk" + struct.pack(">I", len(body)) + body


def tempo(bpm):
    us = round(60_000_000 / bpm)
    return [0xFF, 0x51, 0x03, us >> 16, (us >> 8) & 0xFF, us & 0xFF]


END = [0xFF, 0x2F, 0x00]
conductor = [(0, tempo(100)), (TPQ * 8, tempo(132)), (TPQ * 8, END)]

notes = []  # (tick, bytes)
chords = [(48, [60, 64, 67, 72]), (45, [57, 60, 64, 69]), (41, [57, 60, 65, 72]), (43, [59, 62, 67, 74])]
tick = 0
for bass, arpeggio in chords:
    notes.append((tick, [0x90, bass, 90]))
    for k, key in enumerate(arpeggio * 2):
        at = tick + k * TPQ // 2
        notes.append((at, [0x90, key, 100 - 5 * k]))
        notes.append((at + TPQ // 2 - 20, [0x80, key, 0]))
    notes.append((tick + TPQ * 4 - 10, [0x80, bass, 0]))
    tick += TPQ * 4
for k in range(16):  # the mod wheel over the first two bars
    notes.append((k * TPQ // 2, [0xB0, 1, 8 * k]))
notes.append((TPQ * 8, [0xB0, 74, 80]))  # darker from bar 3
for key in (55, 62, 67, 71):  # a last chord that bends up a whole tone
    notes.append((tick, [0x90, key, 110]))
for k in range(33):
    notes.append((tick + TPQ + k * 15, [0xE0, 0, 64 + k * 63 // 32]))
for key in (55, 62, 67, 71):
    notes.append((tick + TPQ * 3, [0x80, key, 0]))
notes.sort(key=lambda n: n[0])

events, last = [], 0
for at, data in notes:
    events.append((at - last, data))
    last = at
events.append((TPQ, END))

data = b"MThd" + struct.pack(">IHHH", 6, 1, 2, TPQ) + track(conductor) + track(events)
path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "arpeggio.mid")
with open(path, "wb") as f:
    f.write(data)
