#!/usr/bin/env python3
"""Draws the Vornak product icon and writes it to icons/.

The icon is a strip of film on a teal ground with an orange play sign in the middle: the
film band runs along the top and bottom edges, each band with a row of perforations. Every
pixel is fully opaque.

Outputs (all generated from the same vector description, so the sizes match):
  icons/icon.ico      one 32 x 32 image, 32 bits per pixel, in the form Windows program
                      resources use (bitmap header, bottom-up BGRA pixels, 1-bit mask)
  icons/icon-N.png    N x N RGBA images for N in 32, 128, 256, 512

The build does not run this script; its outputs are committed. Run it again after changing
the drawing:  python3 scripts/make-icons.py
Only the Python standard library is used and the output is the same on every run.
"""

import math
import os
import struct
import zlib

# Palette (sRGB).
TEAL_TOP = (22, 189, 170)
TEAL_BOTTOM = (12, 112, 106)
BAND = (8, 44, 48)
PERFORATION = (236, 252, 248)
ORANGE_TOP = (255, 160, 72)
ORANGE_BOTTOM = (240, 98, 20)
SHADOW = (6, 60, 58)

# Geometry, in units of the icon's side (0..1, y grows downwards).
BAND_HEIGHT = 0.19
PERFORATIONS = 5
PERFORATION_SIZE = (0.105, 0.085)
PERFORATION_RADIUS = 0.025
PLAY = ((0.355, 0.285), (0.355, 0.715), (0.73, 0.5))
PLAY_RADIUS = 0.035
SHADOW_OFFSET = (0.012, 0.02)


def clamp(value, low=0.0, high=1.0):
    return low if value < low else high if value > high else value


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rounded_box(px, py, cx, cy, half_w, half_h, radius):
    """Signed distance from (px, py) to a rounded rectangle centred at (cx, cy)."""
    qx = abs(px - cx) - half_w + radius
    qy = abs(py - cy) - half_h + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def triangle(px, py, corners):
    """Signed distance from (px, py) to a triangle (negative inside)."""
    (x0, y0), (x1, y1), (x2, y2) = corners
    edges = ((x0, y0, x1, y1), (x1, y1, x2, y2), (x2, y2, x0, y0))
    best = float("inf")
    sign = 0
    for ax, ay, bx, by in edges:
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = clamp((wx * ex + wy * ey) / (ex * ex + ey * ey))
        dx, dy = wx - ex * t, wy - ey * t
        best = min(best, dx * dx + dy * dy)
        cross = ex * wy - ey * wx
        sign += 1 if cross > 0 else -1
    inside = abs(sign) == 3
    distance = math.sqrt(best)
    return -distance if inside else distance


def shrink_triangle(corners, amount):
    """Moves each corner towards the centroid so that rounding by `amount` keeps the size."""
    cx = sum(x for x, _ in corners) / 3
    cy = sum(y for _, y in corners) / 3
    result = []
    for x, y in corners:
        dx, dy = cx - x, cy - y
        length = math.hypot(dx, dy)
        # The inradius of the offset triangle shrinks by `amount`; the corners move twice as far
        # for an equilateral shape, which is close enough for this one.
        step = 2.0 * amount / length
        result.append((x + dx * step, y + dy * step))
    return tuple(result)


PLAY_CORE = shrink_triangle(PLAY, PLAY_RADIUS)
PLAY_TOP = min(y for _, y in PLAY)
PLAY_BOTTOM = max(y for _, y in PLAY)


def coverage(distance, pixel):
    """Share of a pixel covered by a shape whose edge is `distance` away (in icon units)."""
    return clamp(0.5 - distance / pixel)


def shade(px, py, pixel):
    """Colour of the icon at point (px, py); `pixel` is the size of one pixel in icon units."""
    colour = mix(TEAL_TOP, TEAL_BOTTOM, py)

    # Film bands along the top and bottom edges.
    band = min(rounded_box(px, py, 0.5, BAND_HEIGHT / 2 - 0.5, 1.0, 0.5, 0.0),
               rounded_box(px, py, 0.5, 1.5 - BAND_HEIGHT / 2, 1.0, 0.5, 0.0))
    colour = mix(colour, BAND, coverage(band, pixel))

    if py < BAND_HEIGHT + pixel or py > 1.0 - BAND_HEIGHT - pixel:
        hw, hh = PERFORATION_SIZE[0] / 2, PERFORATION_SIZE[1] / 2
        for centre_y in (BAND_HEIGHT / 2, 1.0 - BAND_HEIGHT / 2):
            for i in range(PERFORATIONS):
                centre_x = (i + 0.5) / PERFORATIONS
                d = rounded_box(px, py, centre_x, centre_y, hw, hh, PERFORATION_RADIUS)
                colour = mix(colour, PERFORATION, coverage(d, pixel))
        return colour

    # Play sign with a soft shadow below it.
    shadow = triangle(px - SHADOW_OFFSET[0], py - SHADOW_OFFSET[1], PLAY_CORE) - PLAY_RADIUS
    colour = mix(colour, SHADOW, 0.35 * clamp(0.5 - shadow / max(pixel, 0.02)))
    play = triangle(px, py, PLAY_CORE) - PLAY_RADIUS
    t = clamp((py - PLAY_TOP) / (PLAY_BOTTOM - PLAY_TOP))
    colour = mix(colour, mix(ORANGE_TOP, ORANGE_BOTTOM, t), coverage(play, pixel))
    return colour


def render(size):
    """Returns the icon as rows (top first) of (r, g, b) byte tuples."""
    pixel = 1.0 / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r, g, b = shade((x + 0.5) * pixel, (y + 0.5) * pixel, pixel)
            row.append((int(round(r)), int(round(g)), int(round(b))))
        rows.append(row)
    return rows


def png(rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for r, g, b in row:
            raw += bytes((r, g, b, 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico(rows):
    """A single-image .ico file holding a 32-bit bitmap image with its (all clear) mask."""
    size = len(rows)
    assert size == 32, "the resource icon is 32 x 32"
    pixels = bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        for r, g, b in row:
            pixels += bytes((b, g, r, 255))
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # 0 = the pixel is drawn
    info = struct.pack("<IiiHHIIiiII",
                       40,                        # header size
                       size, size * 2,            # width, height of image plus mask
                       1, 32,                     # planes, bits per pixel
                       0,                         # uncompressed
                       len(pixels) + len(mask),   # size of the data after the header
                       0, 0, 0, 0)
    image = info + bytes(pixels) + mask
    assert len(image) == 4264
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "icons")
    os.makedirs(out, exist_ok=True)
    for size in (32, 128, 256, 512):
        rows = render(size)
        with open(os.path.join(out, "icon-%d.png" % size), "wb") as f:
            f.write(png(rows))
        if size == 32:
            with open(os.path.join(out, "icon.ico"), "wb") as f:
                f.write(ico(rows))


if __name__ == "__main__":
    main()
