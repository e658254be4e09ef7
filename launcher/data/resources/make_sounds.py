#!/usr/bin/env python3
"""Makes the launcher's short event sounds: plain tones, 16-bit mono WAV."""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050
SOUNDS = {
    'generic_click': [(1800, 0.02)],
    'overlay_close': [(900, 0.05), (600, 0.05)],
    'buy_reward': [(660, 0.06), (880, 0.06), (1320, 0.1)],
    'registration_complete': [(523, 0.08), (659, 0.08), (784, 0.14)],
    'rewards_select_product': [(1200, 0.04)],
}

for name, notes in SOUNDS.items():
    samples = []
    for frequency, seconds in notes:
        count = int(RATE * seconds)
        for i in range(count):
            fade = min(1.0, (count - i) / (RATE * 0.01))
            samples.append(int(12000 * fade * math.sin(2 * math.pi * frequency * i / RATE)))
    data = struct.pack(f'<{len(samples)}h', *samples)
    header = (b'RIFF' + struct.pack('<I', 36 + len(data)) + b'WAVE' + b'fmt ' +
              struct.pack('<IHHIIHH', 16, 1, 1, RATE, RATE * 2, 2, 16) + b'data' + struct.pack('<I', len(data)))
    with open(os.path.join(HERE, name + '.wav'), 'wb') as f:
        f.write(header + data)
