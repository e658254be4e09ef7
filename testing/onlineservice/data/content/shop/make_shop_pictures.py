#!/usr/bin/env python3
"""Draws the pack shots of the rewards programme's games and the pictures
and downloads of their rewards (plain shapes) with the launcher's own image
drawing."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '../../../../../launcher/data/images'))
import generate  # noqa: E402  (found through the path above)


def pack_shot(top, low, mark):
    c = generate.Canvas(120, 130, top, low)
    c.frame('#d8c27a', '#fff1b8')
    c.triangle(60, 22, 96, 96, 24, 96, mark)
    c.dot(60, 74, generate.colour('#1b1b1b'), 12)
    c.rect(16, 108, 104, 114, '#d8c27a')
    return c


def reward(top, low, shape):
    c = generate.Canvas(200, 170, top, low)
    c.frame('#9a9a9a')
    if shape == 'frame':
        c.rect(40, 30, 160, 140, '#e0b030')
        c.rect(56, 46, 144, 124, top)
    elif shape == 'wallpaper':
        c.rect(30, 40, 170, 130, '#3d6fa0')
        c.triangle(40, 125, 90, 70, 140, 125, '#6e9e3f')
        c.dot(140, 65, generate.colour('#f2d16b'), 14)
    elif shape == 'cape':
        c.triangle(100, 25, 160, 145, 40, 145, '#8e44ad')
        c.dot(100, 35, generate.colour('#f5d6b8'), 14)
    else:
        c.dot(100, 85, generate.colour('#c0392b'), 50)
        c.dot(100, 85, generate.colour('#f1c40f'), 30)
    return c


def main():
    shots = {'packshot_qeld.png': ('#2f4a6e', '#101c2a', '#e67e22'),
             'packshot_tolm.png': ('#4a2f1d', '#1a100a', '#27ae60'),
             'packshot_embers.png': ('#6e1d1d', '#2a0a0a', '#f1c40f'),
             'packshot_isles.png': ('#1d5a6e', '#0a222a', '#ecf0f1')}
    for name, colours in shots.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(pack_shot(*colours).png())
    rewards = {'reward_frame.png': ('#303030', '#101010', 'frame'),
               'reward_wallpaper.png': ('#203040', '#101820', 'wallpaper'),
               'reward_cape.png': ('#302030', '#100a10', 'cape'),
               'reward_badge.png': ('#302a20', '#100e0a', 'badge')}
    for name, args in rewards.items():
        with open(os.path.join(HERE, name), 'wb') as f:
            f.write(reward(*args).png())
    with open(os.path.join(HERE, 'wallpaper_qeld.png'), 'wb') as f:
        f.write(reward('#203040', '#101820', 'wallpaper').png())


main()
