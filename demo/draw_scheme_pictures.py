#!/usr/bin/env python3
"""Draws the status pictures of the demo scheme into demo/project/img/.

Plain Python (zlib only): each picture is a few shapes given as coverage
functions, supersampled 4 x 4 per pixel and written as an RGBA PNG.
Run from the repository root: python3 demo/draw_scheme_pictures.py
"""
import math
import os
import struct
import zlib

SIZE = 24
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "project", "img")


def png(path, pixels, w, h):
    raw = b"".join(b"\x00" + bytes(sum((list(p) for p in pixels[y * w:(y + 1) * w]), [])) for y in range(h))

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def render(layers, w=SIZE, h=SIZE, ss=4):
    """layers: list of (inside(x, y) -> bool, (r, g, b)); later layers on top."""
    out = []
    for py in range(h):
        for px in range(w):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    x = px + (sx + 0.5) / ss
                    y = py + (sy + 0.5) / ss
                    col = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            col = rgb
                    if col:
                        acc[0] += col[0]
                        acc[1] += col[1]
                        acc[2] += col[2]
                        acc[3] += 1
            n = ss * ss
            a = acc[3] / n
            if acc[3]:
                out.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a * 255)))
            else:
                out.append((0, 0, 0, 0))
    return out


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(x1, y1, x2, y2, half):
    def inside(x, y):
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - x1 - t * dx, y - y1 - t * dy) <= half
    return inside


def triangle(points):
    def inside(x, y):
        s = []
        for i in range(3):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % 3]
            s.append((bx - ax) * (y - ay) - (by - ay) * (x - ax))
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def shrink(points, d):
    cx = sum(p[0] for p in points) / 3
    cy = sum(p[1] for p in points) / 3
    return [(cx + (x - cx) * (1 - d), cy + (y - cy) * (1 - d)) for x, y in points]


def rect(x1, y1, x2, y2):
    return lambda x, y: x1 <= x <= x2 and y1 <= y <= y2


def main():
    os.makedirs(OUT, exist_ok=True)
    c = SIZE / 2
    # Link lost: a red disc with a white cross.
    png(os.path.join(OUT, "link_lost.png"), render([
        (circle(c, c, 11.2), (120, 0, 0)),
        (circle(c, c, 10), (220, 30, 30)),
        (segment(7.5, 7.5, 16.5, 16.5, 1.7), (255, 255, 255)),
        (segment(16.5, 7.5, 7.5, 16.5, 1.7), (255, 255, 255)),
    ]), SIZE, SIZE)
    # Load-cell fault: a yellow warning triangle with an exclamation mark.
    tri = [(12, 1.5), (23, 22), (1, 22)]
    png(os.path.join(OUT, "loadcell_fault.png"), render([
        (triangle(tri), (40, 40, 40)),
        (triangle(shrink(tri, 0.17)), (255, 204, 0)),
        (rect(10.8, 8, 13.2, 15.5), (30, 30, 30)),
        (circle(12, 18.3, 1.4), (30, 30, 30)),
    ]), SIZE, SIZE)
    # Link in order: a green lamp with a highlight.
    png(os.path.join(OUT, "link_ok.png"), render([
        (circle(c, c, 9), (0, 90, 0)),
        (circle(c, c, 7.8), (40, 190, 40)),
        (circle(9.5, 9.5, 2.6), (170, 240, 170)),
    ], 24, 24), SIZE, SIZE)


if __name__ == "__main__":
    main()
