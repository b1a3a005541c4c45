#!/usr/bin/env python3
"""Writes the swipe pictures: 64 by 64 black shapes on transparency, tinted by the client when shown."""
import math
import struct
import zlib

SIZE = 64


def png(pixels):
    raw = b"".join(b"\0" + bytes(v for x in range(SIZE) for v in (0, 0, 0, 255 if pixels(x, y) else 0)) for y in range(SIZE))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w
    return inside


def star(cx, cy, r):
    pts = [(cx + (r if i % 2 == 0 else r * 0.45) * math.sin(i * math.pi / 5),
            cy - (r if i % 2 == 0 else r * 0.45) * math.cos(i * math.pi / 5)) for i in range(10)]

    def inside(x, y):
        hit = False
        for i in range(10):
            (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 10]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def anyof(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def arrow(x0, x1, y, head_left):
    tip = x0 if head_left else x1
    back = tip + 14 if head_left else tip - 14
    return anyof(line(x0, y, x1, y, 3), line(tip, y, back, y - 12, 3), line(tip, y, back, y + 12, 3))


SHAPES = {
    "unread": disc(32, 32, 14),
    "swipe-unread": disc(32, 32, 14),
    "swipe-archive": anyof(box(10, 14, 54, 22), box(14, 24, 50, 52)),
    "swipe-archive-all": anyof(box(8, 10, 56, 16), box(12, 20, 52, 26), box(14, 30, 50, 54)),
    "swipe-delete": anyof(box(14, 18, 50, 22), box(26, 10, 38, 16), box(18, 24, 46, 54)),
    "swipe-permanent-delete": anyof(line(14, 14, 50, 50, 4), line(50, 14, 14, 50, 4)),
    "swipe-forward": arrow(10, 54, 32, False),
    "swipe-reply": arrow(10, 54, 32, True),
    "swipe-replyall": anyof(arrow(16, 56, 36, True), line(8, 36, 20, 24, 3), line(8, 36, 20, 48, 3)),
    "swipe-move": anyof(box(8, 18, 40, 50), arrow(30, 58, 34, False)),
    "swipe-revert-toinbox": anyof(box(10, 36, 54, 54), line(32, 8, 32, 34, 3), line(32, 34, 22, 24, 3), line(32, 34, 42, 24, 3)),
    "swipe-search": anyof(ring(26, 26, 14, 3), line(36, 36, 54, 54, 4)),
    "swipe-spam": anyof(ring(32, 32, 20, 3), box(30, 18, 34, 36), box(30, 42, 34, 46)),
    "swipe-starred": star(32, 33, 24),
    "compose": anyof(line(16, 48, 46, 18, 5), line(46, 18, 52, 12, 3), box(8, 54, 56, 57)),
}

if __name__ == "__main__":
    for name, shape in SHAPES.items():
        with open(name + ".png", "wb") as out:
            out.write(png(shape))
