#!/usr/bin/env python3
"""Draws the avatars that the local online service offers (a figure on a
coloured ground, one colour pair each) with the launcher's own image
drawing, and writes the avatar configuration that lists them."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '../../../../../launcher/data/images'))
import generate  # noqa: E402  (found through the path above)

GROUNDS = (('#3f6e9e', '#1d3550', '#f2c9a0', '#c0392b'), ('#6e9e3f', '#2f4a16', '#e0b48a', '#2c3e50'),
           ('#9e3f6e', '#4a1630', '#f5d6b8', '#16a085'), ('#9e7a3f', '#4a3516', '#c68e64', '#8e44ad'),
           ('#3f9e93', '#164a44', '#f2c9a0', '#d35400'), ('#5a4f9e', '#251d4a', '#8d5a3b', '#f1c40f'),
           ('#9e4a3f', '#4a1d16', '#f5d6b8', '#2980b9'), ('#55606b', '#22282e', '#e0b48a', '#27ae60'))


def avatar(top, low, skin, shirt):
    c = generate.Canvas(72, 79, top, low)
    # shoulders, neck and head
    c.dot(36, 92, generate.colour(shirt), 34)
    c.rect(31, 46, 41, 58, skin)
    c.dot(36, 34, generate.colour(skin), 17)
    # hair and eyes
    for x in range(19, 54):
        for y in range(14, 26):
            if (x - 36) ** 2 / 17.0 ** 2 + (y - 30) ** 2 / 16.0 ** 2 <= 1:
                c.px[y][x] = generate.colour('#2b1d14')
    c.dot(30, 35, generate.colour('#1a1a1a'), 1.6)
    c.dot(42, 35, generate.colour('#1a1a1a'), 1.6)
    c.line(31, 43, 41, 43, '#7a3b2e', 1.2)
    return c


def main():
    lines = ['# The avatars offered, in order: an avatar\'s number is its place in the',
             '# list. Addresses are relative to this file\'s or absolute.', 'avatars:']
    for i, colours in enumerate(GROUNDS):
        name = f'avatar_{i}.png'
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(avatar(*colours).png())
        lines.append(f'  - {name}')
    with open(os.path.join(HERE, 'avatar_config.yml'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


main()
