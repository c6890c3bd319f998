#!/usr/bin/env python3
"""Draws the skin picture and the program icon of Memokura.

    tools/skingen/skingen.py [output-folder]     (default: resources/ of the repository)

Writes skin.bmp (285 x 35, 8 bits per pixel with a palette), memokura.ico
(32 x 32, 16 colours), memokura.png (the same icon) and the icon for the desktop's icon
theme under icons/: PNGs of 16, 32, 48 and 128 pixels and an SVG of the same pixels. Only the standard library is used, so anyone can regenerate
the files; the output is the same on every run.
"""

import os
import struct
import zlib
import sys

RED = (255, 0, 0)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
SHADOW = (64, 64, 64)
DARK = (96, 96, 96)
GREY = (128, 128, 128)
MID = (160, 160, 160)
SILVER = (192, 192, 192)
LIGHT = (224, 224, 224)
BRASS = (200, 168, 64)

SKIN_W, SKIN_H = 285, 35

# The window is cut to these rectangles (left, top, right, bottom; right and bottom
# exclusive), so the picture must be red exactly outside them.
SKIN_RECTS = [
    (12, 2, 34, 3), (12, 3, 35, 4), (12, 4, 36, 5), (12, 5, 37, 8),
    (12, 8, 37, 12), (42, 8, 282, 12), (5, 12, 37, 20), (42, 12, 282, 20),
    (12, 20, 37, 26), (42, 20, 282, 26), (12, 26, 37, 27), (42, 26, 265, 27),
    (12, 27, 37, 28), (13, 28, 37, 29), (14, 29, 37, 30), (15, 30, 37, 31),
]


class Canvas:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def rect(self, x0, y0, x1, y1, c):
        """Fills x0..x1, y0..y1, both ends included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def hline(self, x0, x1, y, c):
        self.rect(x0, y, x1, y, c)

    def vline(self, x, y0, y1, c):
        self.rect(x, y0, x, y1, c)

    def disc(self, cx, cy, r, c):
        """Fills the pixels whose centres lie within r of (cx, cy)."""
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r_out, r_in, c):
        for y in range(int(cy - r_out) - 1, int(cy + r_out) + 2):
            for x in range(int(cx - r_out) - 1, int(cx + r_out) + 2):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if r_in * r_in < d <= r_out * r_out:
                    self.set(x, y, c)

    def bevel(self, x0, y0, x1, y1, hi, lo):
        """A one-pixel raised edge: hi on the top and left, lo on the bottom and right."""
        self.hline(x0, x1, y0, hi)
        self.vline(x0, y0, y1, hi)
        self.hline(x0, x1, y1, lo)
        self.vline(x1, y0, y1, lo)


def draw_safe(cv, ox, oy, depth, fw, fh, tab, dial_r, u=1):
    """A safe seen from the front, its top and left side shown in oblique view.

    The front face spans ox+depth .. ox+depth+fw-1 by oy+depth .. oy+depth+fh-1; the
    back face is the front moved up and left by depth pixels. tab is (x0, y0, x1, y1)
    of the hinge block on the left side, or None. u is the width of an edge in pixels:
    a larger icon is drawn anew with thicker edges, not scaled up.
    """
    def edge(x0, y0, x1, y1, hi, lo, n=u):
        for i in range(n):
            cv.bevel(x0 + i, y0 + i, x1 - i, y1 - i, hi, lo)
    fx0, fy0 = ox + depth, oy + depth
    fx1, fy1 = fx0 + fw - 1, fy0 + fh - 1

    # Top face: rows between the back and the front top edge, slanting right.
    for i in range(depth):
        y = oy + i
        cv.hline(ox + i, ox + i + fw - 1, y, LIGHT)
    # Left face: columns between the back and the front left edge, slanting down.
    for i in range(depth):
        x = ox + i
        cv.vline(x, oy + i, oy + i + fh - 1, DARK)

    # Outline of the silhouette and of the front face.
    cv.rect(ox, oy, ox + fw - 1, oy + u - 1, BLACK)             # back top edge
    cv.rect(ox, oy, ox + u - 1, oy + fh - 1, BLACK)             # back left edge
    for i in range(depth + 1):
        cv.rect(ox + fw - 1 + i, oy + i, ox + fw + i + u - 2, oy + i + u - 1, BLACK)  # top right slant
        cv.rect(ox + i, oy + fh - 1 + i, ox + i + u - 1, oy + fh + i + u - 2, BLACK)  # bottom left slant
        cv.rect(ox + i, oy + i, ox + i + u - 1, oy + i + u - 1, BLACK)                # the near top corner
    cv.rect(fx0, fy0, fx1, fy1, GREY)
    edge(fx0, fy0, fx1, fy1, BLACK, BLACK)
    edge(fx0 + u, fy0 + u, fx1 - u, fy1 - u, SILVER, SHADOW)

    # The door, sunk into the front.
    dx0, dy0, dx1, dy1 = fx0 + 3 * u, fy0 + 3 * u, fx1 - 3 * u, fy1 - 4 * u
    cv.rect(dx0, dy0, dx1, dy1, MID)
    edge(dx0, dy0, dx1, dy1, SHADOW, WHITE)
    edge(dx0 + u, dy0 + u, dx1 - u, dy1 - u, LIGHT, GREY)
    # Feet under the front.
    cv.rect(fx0 + u, fy1 - u + 1, fx0 + 3 * u, fy1, SHADOW)
    cv.rect(fx1 - 3 * u, fy1 - u + 1, fx1 - u, fy1, SHADOW)

    # Dial: a black ring with a drop shadow, a light face, the index at twelve and a knob.
    cx = dx0 + (dx1 - dx0) * 0.4
    cy = (dy0 + dy1) / 2.0
    cv.disc(cx + u, cy + u, dial_r, SHADOW)
    cv.disc(cx, cy, dial_r, BLACK)
    cv.disc(cx, cy, dial_r - 1.0 * u, WHITE)
    cv.disc(cx + 0.5 * u, cy + 0.5 * u, dial_r - 1.8 * u, SILVER)
    cv.rect(round(cx) - (u - 1) // 2, round(cy - dial_r + u), round(cx) + u // 2,
            round(cy - dial_r * 0.45), BLACK)
    cv.disc(cx, cy, max(0.8, dial_r * 0.28), BLACK)

    # Handle: a bar right of the dial with a black grip.
    hx = dx1 - 3 * u
    hy0, hy1 = round(cy - dial_r + u), round(cy + dial_r - u)
    cv.rect(hx - u, hy0, hx + u, hy1, BLACK)
    cv.rect(hx - (u - 1) // 2, hy0 + u, hx + u // 2, hy1 - u, SILVER)
    cv.rect(hx - u, round(cy) - u, hx + u, round(cy) + u, BLACK)
    cv.rect(hx - (u - 1) // 2, round(cy) - (u - 1) // 2, hx + u // 2, round(cy) + u // 2, BRASS)

    if tab:
        tx0, ty0, tx1, ty1 = tab
        cv.rect(tx0, ty0, tx1, ty1, GREY)
        edge(tx0, ty0, tx1, ty1, BLACK, BLACK)
        cv.rect(tx0 + u, ty0 + u, tx1, ty0 + 2 * u - 1, SILVER)
        cv.rect(tx0 + u, ty0 + u, tx0 + 2 * u - 1, ty1 - u, SILVER)
        cv.rect(tx0 + u, ty1 - 2 * u + 1, tx1, ty1 - u, SHADOW)
        # Two hinge pins.
        mid = (tx0 + tx1) // 2 + 1
        cv.rect(mid, ty0 + 2 * u, mid + u - 1, ty0 + 3 * u - 1, BLACK)
        cv.rect(mid, ty1 - 3 * u + 1, mid + u - 1, ty1 - 2 * u, BLACK)


def draw_combo(cv):
    """The drawn drop-down box: a white field with a grey frame, a button at its end."""
    x0, y0, x1, y1 = 42, 8, 281, 26       # the field's bottom line is y 26
    bx0, by1 = 265, 25                    # the button ends one row higher
    cv.rect(x0, y0, bx0 - 1, y1, WHITE)
    cv.hline(x0, x1, y0, GREY)
    cv.vline(x0, y0, y1, GREY)
    cv.hline(x0, bx0 - 1, y1, GREY)
    cv.hline(x0 + 1, bx0 - 1, y0 + 1, SHADOW)
    cv.vline(x0 + 1, y0 + 1, y1 - 1, SHADOW)
    cv.hline(x0 + 1, bx0 - 1, y1 - 1, LIGHT)

    cv.rect(bx0, y0 + 1, x1, by1, SILVER)
    cv.vline(x1, y0, by1, GREY)
    cv.hline(bx0, x1, by1, GREY)
    cv.bevel(bx0, y0 + 1, x1 - 1, by1 - 1, WHITE, SHADOW)
    ax = (bx0 + x1) // 2
    ay = (y0 + by1) // 2 - 1
    for i in range(4):
        cv.hline(ax - 3 + i, ax + 3 - i, ay + i, BLACK)


def skin_mask():
    inside = [[False] * SKIN_W for _ in range(SKIN_H)]
    for l, t, r, b in SKIN_RECTS:
        for y in range(t, b):
            for x in range(l, r):
                inside[y][x] = True
    return inside


def draw_skin():
    cv = Canvas(SKIN_W, SKIN_H, RED)
    draw_safe(cv, 12, 2, 3, 22, 26, (5, 12, 11, 19), 4.2)
    draw_combo(cv)
    inside = skin_mask()
    for y in range(SKIN_H):
        for x in range(SKIN_W):
            c = cv.get(x, y)
            if inside[y][x] and c == RED:
                sys.exit(f"skingen: pixel {x},{y} inside the shape is left red")
            if not inside[y][x] and c != RED:
                sys.exit(f"skingen: pixel {x},{y} outside the shape is drawn")
    return cv


VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def draw_icon(size=32):
    """size x size in the 16 standard colours; None marks transparent pixels. Each size is
    drawn anew, its edges as thick as the size asks, the front face ending on the last
    row and column."""
    k = size / 32
    u = max(1, round(k))
    cv = Canvas(size, size, None)
    s = lambda v: round(v * k)
    front = size - s(2) - s(5)
    draw_safe(cv, s(2), s(2), s(5), front, front, (0, s(11), s(3) - 1, s(21) - 1), 6.5 * k, u)
    return in_vga16(cv)


def in_vga16(cv):
    mapping = {BLACK: (0, 0, 0), SHADOW: (0, 0, 0), DARK: (128, 128, 128),
               GREY: (128, 128, 128), MID: (192, 192, 192), SILVER: (192, 192, 192),
               LIGHT: (255, 255, 255), WHITE: (255, 255, 255), BRASS: (255, 255, 0)}
    for y in range(cv.h):
        for x in range(cv.w):
            c = cv.get(x, y)
            if c is not None:
                cv.set(x, y, mapping[c])
    return cv


def bmp_info_header(w, h, bpp, colours, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, image_bytes,
                       2835, 2835, colours, 0)


def palette_bytes(palette, size):
    out = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return out + b"\0" * (4 * (size - len(palette)))


def write_skin_bmp(cv, path):
    palette = [RED]
    for row in cv.px:
        for c in row:
            if c not in palette:
                palette.append(c)
    index = {c: i for i, c in enumerate(palette)}
    stride = (cv.w + 3) & ~3
    rows = []
    for y in range(cv.h - 1, -1, -1):            # bottom-up
        row = bytes(index[c] for c in cv.px[y])
        rows.append(row + b"\0" * (stride - cv.w))
    image = b"".join(rows)
    info = bmp_info_header(cv.w, cv.h, 8, 256, len(image))
    pal = palette_bytes(palette, 256)
    offset = 14 + len(info) + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + pal + image)


def write_icon_ico(cv, path):
    index = {c: i for i, c in enumerate(VGA16)}
    xor_rows, and_rows = [], []
    for y in range(cv.h - 1, -1, -1):
        nibbles = [index[c] if c is not None else 0 for c in cv.px[y]]
        xor_rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1]
                              for i in range(0, cv.w, 2)))
        bits = 0
        for x in range(cv.w):
            bits = (bits << 1) | (1 if cv.px[y][x] is None else 0)
        and_rows.append(bits.to_bytes(cv.w // 8, "big"))
    image = b"".join(xor_rows) + b"".join(and_rows)
    info = bmp_info_header(cv.w, cv.h * 2, 4, 16, len(image))
    data = info + palette_bytes(VGA16, 16) + image
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", cv.w, cv.h, 16, 0, 1, 4, len(data), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + data)


def write_icon_png(cv, path):
    """The same icon as a PNG, for desktops that take no .ico."""
    raw = b"".join(
        b"\0" + b"".join(bytes(c[:3]) + bytes([c[3] if len(c) > 3 else 255])
                         if c is not None else b"\0\0\0\0" for c in row)
        for row in cv.px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    ihdr = struct.pack(">IIBBBBB", cv.w, cv.h, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def scaled(cv, size):
    """The icon at size x size, each pixel the average of the source area it covers."""
    out = Canvas(size, size, None)
    f = cv.w / size
    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            y0, y1, x0, x1 = y * f, (y + 1) * f, x * f, (x + 1) * f
            for sy in range(int(y0), min(cv.h, int(-(-y1 // 1)))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(cv.w, int(-(-x1 // 1)))):
                    w = wy * (min(x1, sx + 1) - max(x0, sx))
                    c = cv.px[sy][sx]
                    if w > 0 and c is not None:
                        for i in range(3):
                            acc[i] += c[i] * w
                        acc[3] += w
            area = f * f
            if acc[3] > 0:
                alpha = round(255 * acc[3] / area)
                if alpha > 0:
                    out.set(x, y, tuple(round(acc[i] / acc[3]) for i in range(3)) + (alpha,))
    return out


def write_icon_svg(cv, path):
    """The icon's pixels as squares, so it scales to any size unchanged."""
    rects = []
    for y, row in enumerate(cv.px):
        x = 0
        while x < cv.w:
            c = row[x]
            run = 1
            while x + run < cv.w and row[x + run] == c:
                run += 1
            if c is not None:
                rects.append(f'<rect x="{x}" y="{y}" width="{run}" height="1" '
                             f'fill="#{c[0]:02x}{c[1]:02x}{c[2]:02x}"/>')
            x += run
    with open(path, "w") as f:
        f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{cv.w}" height="{cv.h}" '
                f'viewBox="0 0 {cv.w} {cv.h}" shape-rendering="crispEdges">\n')
        f.write("\n".join(rects) + "\n</svg>\n")


def write_theme_icons(cv, out):
    # 16 is the 32-pixel art averaged down; 48 and 128 are drawn at their own size.
    for size, icon in ((16, scaled(cv, 16)), (32, cv), (48, draw_icon(48)), (128, draw_icon(128))):
        folder = os.path.join(out, "icons", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        write_icon_png(icon, os.path.join(folder, "memokura.png"))
    folder = os.path.join(out, "icons", "scalable")
    os.makedirs(folder, exist_ok=True)
    write_icon_svg(cv, os.path.join(folder, "memokura.svg"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources")
    os.makedirs(out, exist_ok=True)
    write_skin_bmp(draw_skin(), os.path.join(out, "skin.bmp"))
    write_icon_ico(draw_icon(), os.path.join(out, "memokura.ico"))
    write_icon_png(draw_icon(), os.path.join(out, "memokura.png"))
    write_theme_icons(draw_icon(), out)


if __name__ == "__main__":
    main()
