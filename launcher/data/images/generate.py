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
    alpha = int(text[6:8], 16) if len(text) == 8 else 255
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4)) + (alpha,)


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

    def frame(self, c, inner=None):
        # A 1-pixel edge, and a lighter line inside it at the top.
        c = colour(c)
        for x in range(self.w):
            self.px[0][x] = self.px[self.h - 1][x] = c
        for y in range(self.h):
            self.px[y][0] = self.px[y][self.w - 1] = c
        if inner:
            inner = colour(inner)
            for x in range(1, self.w - 1):
                self.px[1][x] = inner

    def triangle(self, x0, y0, x1, y1, x2, y2, c):
        c = colour(c)

        def side(ax, ay, bx, by, px, py):
            return (bx - ax) * (py - ay) - (by - ay) * (px - ax)
        for y in range(self.h):
            for x in range(self.w):
                px, py = x + 0.5, y + 0.5
                d = (side(x0, y0, x1, y1, px, py), side(x1, y1, x2, y2, px, py), side(x2, y2, x0, y0, px, py))
                if all(v >= 0 for v in d) or all(v <= 0 for v in d):
                    self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        c = colour(c)
        for y in range(max(0, y0), min(self.h, y1 + 1)):
            for x in range(max(0, x0), min(self.w, x1 + 1)):
                self.px[y][x] = c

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


def platform_icon(name):
    # The platform's sign, bright on a chosen tab (dark ground), dim else.
    ink = '#f0dca8' if name.endswith('_dark') else '#8fa3b8'
    word = name[len('reward_platform_'):].rsplit('_', 1)[0]
    c = Canvas(17, 23)
    if word == 'pc':
        c.rect(2, 4, 14, 13, ink)
        c.rect(4, 6, 12, 11, '#1d2530')
        c.rect(7, 14, 9, 16, ink)
        c.rect(4, 17, 12, 18, ink)
    elif word == 'mac':
        c.dot(8, 12, colour(ink), 6)
        c.dot(11, 5, colour(ink), 2)
    elif word == 'xbox':
        c.dot(8, 11, colour(ink), 7)
        c.line(4, 7, 12, 15, '#1d2530', 2)
        c.line(12, 7, 4, 15, '#1d2530', 2)
    elif word == 'ps3':
        c.rect(2, 8, 14, 14, ink)
        c.dot(5, 11, colour('#1d2530'), 1.5)
        c.dot(11, 11, colour('#1d2530'), 1.5)
    elif word == 'onlive':
        c.arc(200, 300, ink, 2)
        c.dot(8, 11, colour(ink), 2)
    else:
        c.rect(4, 4, 12, 19, ink)
        c.rect(8, 6, 11, 8, '#1d2530')
        c.rect(6, 10, 11, 12, '#1d2530')
    return c


def cover_flow_arrow(name):
    # A pointed half-disc at the strip's edge, lit when hovered.
    c = Canvas(40, 68, '#00000080', '#00000080')
    ink = '#f0dca8' if name.endswith('_hover') else '#c9b27a'
    if 'left' in name:
        c.triangle(28, 16, 28, 52, 10, 34, ink)
    else:
        c.triangle(12, 16, 12, 52, 30, 34, ink)
    return c


def units_coin(grey=False):
    # The rewards' unit: a coin with a rim, a light on its upper left and a
    # five-pointed star struck into it.
    rim, face, light, ink = (('#5f5f5f', '#a8a8a8', '#d6d6d6', '#6e6e6e') if grey else
                             ('#7a5a1c', '#e0b84a', '#f7e3a0', '#8a6414'))
    c = Canvas(16, 16)
    c.dot(7.5, 7.5, colour(rim), 7.5)
    c.dot(7.5, 7.5, colour(face), 6.2)
    c.dot(5.5, 5.0, colour(light), 2.0)
    points = []
    for i in range(10):
        a = math.radians(-90 + i * 36)
        r = 4.4 if i % 2 == 0 else 1.9
        points.append((7.5 + r * math.cos(a), 7.8 + r * math.sin(a)))
    for i in range(0, 10, 2):
        x0, y0 = points[i]
        x1, y1 = points[(i + 3) % 10]
        x2, y2 = points[(i + 7) % 10]
        c.triangle(x0, y0, x1, y1, x2, y2, ink)
    c.dot(7.5, 7.8, colour(ink), 1.9)
    return c


def news_symbol(name):
    # The kinds of news item, on the news list's dark ground.
    c = Canvas(16, 16)
    if name == 'news':
        # A folded sheet with a headline and lines of text.
        c.rect(2, 2, 13, 13, '#e9e2cf')
        c.rect(2, 2, 13, 2, '#ffffff')
        c.triangle(10, 13.5, 13.5, 13.5, 13.5, 10, '#b8ad90')
        c.rect(4, 4, 11, 5, '#5a4a24')
        for y in (7, 9, 11):
            c.rect(4, y, 11 if y < 11 else 8, y, '#8a7d60')
    elif name == 'sticky':
        # A pin: a red head with a light, and its needle.
        c.line(8, 9, 4, 14, '#c9d4e0', 1.4)
        c.dot(9.5, 6.0, colour('#a02020'), 4.2)
        c.dot(9.5, 6.0, colour('#d94040'), 3.2)
        c.dot(8.3, 4.8, colour('#f2a0a0'), 1.1)
    else:
        # A short message: a light blue speech bubble with its tail.
        c.dot(8, 7, colour('#5aa8e6'), 6.5)
        c.triangle(3, 10, 7, 12, 2, 15, '#5aa8e6')
        for x in (4.5, 8, 11.5):
            c.dot(x, 7, colour('#ffffff'), 0.9)
    return c


def plus_sign():
    # Units still to earn: a gold plus on a dark disc.
    c = Canvas(16, 16)
    c.dot(7.5, 7.5, colour('#3b2f12'), 7.5)
    c.rect(6, 3, 9, 12, '#e0b84a')
    c.rect(3, 6, 12, 9, '#e0b84a')
    return c


def main():
    shutil.rmtree(os.path.join(HERE, 'png'), ignore_errors=True)
    for n in ('tarvo', 'transparent', 'zan_small'):
        img('logo', n, Canvas(64, 64, '#3a4a5e'))
    img('misc', 'empty', Canvas(1, 1))
    img('misc', 'rewards_plus', plus_sign())
    img('frame', 'border', Canvas(8, 8, '#8a6d2c'))
    img('frame', 'header', Canvas(4, 32, '#3b4758', '#262e39'))
    for n in ('reward_platform_facebook_light alert reward_platform_pc_dark light-green-check-star '
              'reward_platform_xbox_dark reward_platform_facebook_dark reward_platform_xbox_light '
              'reward_platform_pc_light images/corvane/tarvo_star_rewards.png alert-close reward_platform_mac_dark '
              'tarvounits reward_platform_ps3_dark reward_platform_onlive_light tarvounits_15_grey '
              'reward_platform_ps3_light reward_platform_mac_light not_owned_game_warning_triangle dark-green-check '
              'reward_platform_onlive_dark tarvounits_15 link-white light-green-check tarvounits_15a').split():
        if n == 'light-green-check':
            # The chosen avatar's mark: a light green tick on a dark badge.
            check = Canvas(20, 20)
            check.dot(9.5, 9.5, colour('#1e2a1a'), 9.5)
            check.line(5, 10, 8.5, 13.5, '#8fe36a', 2.6)
            check.line(8.5, 13.5, 15, 6, '#8fe36a', 2.6)
            img('icons', n, check)
        elif n.startswith('reward_platform_'):
            img('icons', n, platform_icon(n))
        elif n == 'not_owned_game_warning_triangle':
            mark = Canvas(14, 13)
            mark.triangle(7, 0.5, 13.5, 12.5, 0.5, 12.5, '#e8a23a')
            mark.rect(6, 4, 7, 8, '#2a1d05')
            mark.rect(6, 10, 7, 11, '#2a1d05')
            img('icons', n, mark)
        elif n.startswith('tarvounits'):
            img('icons', n, units_coin(grey=n.endswith('_grey')))
        elif n not in ('alert', 'link-white'):
            img('icons', n, Canvas(16, 16, '#6fae4a'))
    # The link sign: a white arrow leaving a box, tinted by the link button.
    link = Canvas(12, 12)
    for x0, y0, x1, y1 in ((1, 3, 1, 10), (1, 10, 8, 10), (8, 10, 8, 7), (1, 3, 4, 3), (5, 6, 10, 1), (7, 1, 10, 1),
                           (10, 1, 10, 4)):
        link.line(x0, y0, x1, y1, '#ffffff', 1.2)
    img('icons', 'link-white', link)
    # The alert sign: an amber triangle with a dark exclamation mark.
    alert = Canvas(16, 16)
    alert.triangle(8, 0.5, 15.5, 15, 0.5, 15, '#f0b030')
    alert.rect(7, 5, 8, 10, '#2a1d05')
    alert.rect(7, 12, 8, 13, '#2a1d05')
    img('icons', 'alert', alert)
    for n in ('wall alert game_links_external up_down_1px_gray rewards_products_tone default-splash '
              'game_header_background border footer header normal dropshadow profile '
              'actions rewards_products rewards footer-low game_links border_small footer_login '
              'actions_lower_pane miniheader').split():
        if n == 'profile':
            # The profile strip carries dark text: a light parchment band as
            # wide as the strip (it repeats downwards only), a gold rule at
            # its foot and a soft shade at its right end.
            band = Canvas(320, 57, '#efe9dc', '#d4ccb9')
            band.rect(0, 55, 319, 55, '#c9a44c')
            band.rect(0, 56, 319, 56, '#8a6d2c')
            for i, tone in enumerate(('#cfc6b2', '#c4bba6', '#b8ae98')):
                band.rect(317 + i, 0, 317 + i, 54, tone)
            img('background', n, band)
        elif n == 'rewards_products_tone':
            # Dims the games beside the selected one, which lies above it.
            img('background', n, Canvas(8, 131, '#00000099', '#00000099'))
        elif n not in ('default-splash', 'header', 'miniheader'):
            img('background', n, Canvas(8, 600, '#2a3340', '#161b22'))
    # The start-up window: a header band with a winged mark and a bright
    # rule, in its full and its narrow width, and a splash of dusk hills
    # under a low sun.
    for n, w in (('header', 600), ('miniheader', 200)):
        head = Canvas(w, 59, '#33404f', '#141a22')
        head.rect(0, 56, w - 1, 56, '#c9a44c')
        head.rect(0, 57, w - 1, 58, '#5a4a24')
        cx = 30
        head.triangle(cx - 18, 40, cx, 14, cx + 18, 40, '#c9a44c')
        head.triangle(cx - 10, 40, cx, 24, cx + 10, 40, '#33404f')
        for i in range(3):
            head.line(cx + 26 + i * 10, 22, cx + 34 + i * 10, 36, '#8fa3b8', 2)
        img('background', n, head)
    splash = Canvas(200, 240, '#1e2a44', '#d98a4a')
    splash.dot(140, 120, colour('#f7d27a'), 22)
    for y0, tone in ((150, '#3b2f3a'), (170, '#2a2330'), (195, '#1a161f')):
        for x in range(200):
            top = y0 + int(14 * math.sin((x + y0) / 23.0))
            splash.rect(x, top, x, 239, tone)
    img('background', 'default-splash', splash)
    # Alert bars and settings panels are drawn through a 1-pixel border
    # image: edge and top light stay, the fill stretches.
    for n, top, low, edge, light in (('major-issue', '#7a2226', '#4a1216', '#c0474b', '#9c3a3e'),
                                      ('minor-issue', '#6e5418', '#45330c', '#c99a3a', '#8e7030'),
                                      ('settings', '#7e8ea3', '#6f7f94', '#a3b2c4', '#8d9db1')):
        bar = Canvas(16, 70, top, low)
        bar.frame(edge, light)
        img('background', n, bar)
    # Combo boxes and line edits: framed fields, a lit edge when focused,
    # dimmed when disabled; the combo's arrow a small down triangle.
    for n, top, low, edge in (('normal', '#f4f5f7', '#d5dae0', '#8893a0'), ('focused', '#ffffff', '#dde2e8', '#f0dca8'),
                              ('disabled', '#a3abb4', '#8f98a2', '#6d7680'),
                              ('list-background', '#f2f2f2', '#f2f2f2', '#8893a0')):
        field = Canvas(16, 16, top, low)
        field.frame(edge)
        img('combo-box', n, field)
    arrow = Canvas(12, 12)
    arrow.triangle(2, 4, 10, 4, 6, 9, '#333333')
    img('combo-box', 'arrow', arrow)
    for n, fill, edge in (('normal', '#f2f2f2', '#8893a0'), ('focused', '#ffffff', '#f0dca8'),
                          ('disabled', '#9aa3ad', '#6d7680')):
        field = Canvas(16, 16, fill)
        field.frame(edge)
        img('line-edit', n, field)
    for folder in ('link-icon', 'external-link-icon'):
        for n in ('hover', 'normal'):
            img(folder, n, Canvas(12, 12, '#7fb2e5'))
    for i in range(1, 17):
        ring = Canvas(32, 32)
        ring.arc((i - 1) * 360 // 16, 270, '#c9d4e0')
        img('progress-ring', f'ring_{i:02d}', ring)
    # Nobody's avatar: a grey figure on a slate ground.
    unknown = Canvas(64, 64, '#6b7b90', '#46536a')
    unknown.dot(32, 82, colour('#b9c2cf'), 30)
    unknown.dot(32, 27, colour('#b9c2cf'), 14)
    img('avatar', 'unknown', unknown)
    for n in ('icon play hover normal-focused disabled rewards_product_right_hover rewards_product_right '
              'hover-focused pressed-focused rewards_product_left_hover platform_tab_checked rewards_product_left '
              'platform_tab_unchecked normal pressed play_down close_normal close_hover play_hover').split():
        if n.startswith('rewards_product_'):
            img('button', n, cover_flow_arrow(n))
        elif n.startswith('platform_tab_'):
            tab = Canvas(16, 43, '#3a4a5e', '#1d2530') if n.endswith('checked') and 'un' not in n else \
                Canvas(16, 43, '#1d2530', '#12171e')
            tab.frame('#5b6b80', '#8fa3b8' if 'un' not in n else None)
            img('button', n, tab)
        else:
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
        img('newssymbols', n, news_symbol(n))
    # Check boxes: a framed box, ticked when checked, lit edge when focused,
    # greyed when disabled.
    for n in 'disabled checked-disabled normal checked checked-focused focused'.split():
        disabled = 'disabled' in n
        box = Canvas(14, 14, '#8c8c8c' if disabled else '#f2f2f2', '#777777' if disabled else '#d0d4da')
        box.frame('#f0dca8' if 'focused' in n else ('#5a5a5a' if disabled else '#3b4758'))
        if n.startswith('checked'):
            ink = '#4a4a4a' if disabled else '#2f7d32'
            box.line(3, 7, 6, 10, ink)
            box.line(6, 10, 11, 3, ink)
        img('check-box', n, box)

    with open(os.path.join(HERE, 'images.qrc'), 'w') as f:
        f.write('<RCC>\n  <qresource prefix="/">\n')
        for alias, rel in entries:
            # The border is the one image kept compressed in the bundle.
            extra = '' if alias == 'background/border' else ' compress-algo="none"'
            f.write(f'    <file alias="{alias}"{extra}>{rel}</file>\n')
        f.write('  </qresource>\n</RCC>\n')
    print(len(entries), 'images')


if __name__ == '__main__':
    main()
