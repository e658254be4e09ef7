#!/usr/bin/env python3
"""Makes the launcher's embedded images (plain drawn shapes, no artwork from
elsewhere) and the resource list naming them. The results are committed;
run again after a change here."""
import math
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def colour(text):
    if text is None:
        return (0, 0, 0, 0)
    text = text.lstrip('#')
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4)) + (255,)


class Canvas:
    def __init__(self, w, h, fill=None, bottom=None):
        self.w, self.h = w, h
        top = colour(fill)
        low = colour(bottom) if bottom else top
        self.px = []
        for y in range(h):
            t = y / (h - 1) if h > 1 else 0
            c = tuple(round(top[i] + (low[i] - top[i]) * t) for i in range(4))
            self.px.append([c] * w)

    def dot(self, x, y, c, r):
        for yy in range(int(y - r), int(y + r) + 1):
            for xx in range(int(x - r), int(x + r) + 1):
                if 0 <= xx < self.w and 0 <= yy < self.h and (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                    self.px[yy][xx] = c

    def line(self, x0, y0, x1, y1, c, width=2):
        c = colour(c)
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 4) + 1
        for i in range(steps + 1):
            t = i / steps
            self.dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, c, width / 2)

    def arc(self, start, sweep, c, width=3):
        c = colour(c)
        cx, cy, r = (self.w - 1) / 2, (self.h - 1) / 2, min(self.w, self.h) / 2 - width
        for i in range(sweep * 2):
            a = math.radians(start + i / 2)
            self.dot(cx + r * math.cos(a), cy + r * math.sin(a), c, width / 2)

    def png(self):
        raw = b''.join(b'\0' + b''.join(struct.pack('4B', *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


entries = []


def img(folder, name, canvas):
    rel = f'png/{folder}/{name}'
    if not rel.endswith('.png'):
        rel += '.png'
    path = os.path.join(HERE, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(canvas.png())
    entries.append((f'{folder}/{name}', rel))


def main():
    shutil.rmtree(os.path.join(HERE, 'png'), ignore_errors=True)
    for n in ('tarvo', 'transparent', 'zan_small'):
        img('logo', n, Canvas(64, 64, '#3a4a5e'))
    img('misc', 'empty', Canvas(1, 1))
    img('misc', 'rewards_plus', Canvas(16, 16, '#d9b650'))
    img('frame', 'border', Canvas(8, 8, '#8a6d2c'))
    img('frame', 'header', Canvas(4, 32, '#3b4758', '#262e39'))
    for n in ('reward_platform_facebook_light alert reward_platform_pc_dark light-green-check-star '
              'reward_platform_xbox_dark reward_platform_facebook_dark reward_platform_xbox_light '
              'reward_platform_pc_light images/corvane/tarvo_star_rewards.png alert-close reward_platform_mac_dark '
              'tarvounits reward_platform_ps3_dark reward_platform_onlive_light tarvounits_15_grey '
              'reward_platform_ps3_light reward_platform_mac_light not_owned_game_warning_triangle dark-green-check '
              'reward_platform_onlive_dark tarvounits_15 link-white light-green-check tarvounits_15a').split():
        img('icons', n, Canvas(16, 16, '#6fae4a'))
    for n in ('wall alert game_links_external up_down_1px_gray rewards_products_tone default-splash '
              'game_header_background major-issue minor-issue border footer header normal dropshadow profile '
              'actions rewards_products rewards footer-low game_links settings border_small footer_login '
              'actions_lower_pane miniheader').split():
        img('background', n, Canvas(8, 600, '#2a3340', '#161b22'))
    for n in 'arrow disabled list-background normal focused'.split():
        img('combo-box', n, Canvas(16, 16, '#404c5c'))
    for n in 'disabled normal focused'.split():
        img('line-edit', n, Canvas(16, 16, '#f2f2f2'))
    for folder in ('link-icon', 'external-link-icon'):
        for n in ('hover', 'normal'):
            img(folder, n, Canvas(12, 12, '#7fb2e5'))
    for i in range(1, 17):
        ring = Canvas(32, 32)
        ring.arc((i - 1) * 360 // 16, 270, '#c9d4e0')
        img('progress-ring', f'ring_{i:02d}', ring)
    img('avatar', 'unknown', Canvas(64, 64, '#5b6b80'))
    for n in ('icon play hover normal-focused disabled rewards_product_right_hover rewards_product_right '
              'hover-focused pressed-focused rewards_product_left_hover platform_tab_checked rewards_product_left '
              'platform_tab_unchecked normal pressed play_down close_normal close_hover play_hover').split():
        img('button', n, Canvas(16, 16, '#4f6a8a'))
    # The frame's buttons: a bar to minimize, a cross to quit.
    for state, ink in (('normal', '#c9b27a'), ('hover', '#f0dca8'), ('down', '#8a6d2c')):
        bar = Canvas(14, 14)
        bar.line(2, 11, 11, 11, ink)
        img('button', f'minimize_{state}', bar)
        cross = Canvas(14, 14)
        cross.line(2, 2, 11, 11, ink)
        cross.line(11, 2, 2, 11, ink)
        img('button', f'quit_{state}', cross)
    for n in 'up down down_mousedown background up_mousedown slider'.split():
        img('scroll', n, Canvas(12, 12, '#5b6b80'))
    img('game2web', 'tarvo_banner_520x160', Canvas(520, 160, '#31445c', '#1b2430'))
    img('rewards', 'image-loading', Canvas(64, 64, '#3a4a5e'))
    for n in 'news sticky twitter'.split():
        img('newssymbols', n, Canvas(16, 16, '#c9b27a'))
    for n in 'disabled checked-disabled normal checked checked-focused focused'.split():
        img('check-box', n, Canvas(14, 14, '#e8e8e8'))

    with open(os.path.join(HERE, 'images.qrc'), 'w') as f:
        f.write('<RCC>\n  <qresource prefix="/">\n')
        for alias, rel in entries:
            # The border is the one image kept compressed in the bundle.
            extra = '' if alias == 'background/border' else ' compress-algo="none"'
            f.write(f'    <file alias="{alias}"{extra}>{rel}</file>\n')
        f.write('  </qresource>\n</RCC>\n')
    print(len(entries), 'images')


main()
