# Draws the hand pointer, writes HAND-M.CUR (one 32 x 32 32-bit image, hot spot on the fingertip)
# and a magnified preview.png. Run with python3 from the resources folder.
import struct, zlib

art = [
"      ..          ",
"     .XX.         ",
"     .XX.         ",
"     .XX.         ",
"     .XX.         ",
"     .XX...       ",
"     .XX.XX...    ",
"     .XX.XX.XX..  ",
"  .. .XX.XX.XX.X. ",
" .XX..XXXXXXXXXX. ",
" .XXX.XXXXXXXXXX. ",
"  .XXXXXXXXXXXXX. ",
"   .XXXXXXXXXXXX. ",
"   .XXXXXXXXXXXX. ",
"    .XXXXXXXXXX.  ",
"    .XXXXXXXXXX.  ",
"     .XXXXXXXX.   ",
"     ..........   ",
]
W = H = 32
ox, oy = 1, 1  # offset of the art in the image
px = {}
for y, row in enumerate(art):
    for x, ch in enumerate(row):
        if ch == '.': px[(x+ox, y+oy)] = (0, 0, 0, 255)
        elif ch == 'X': px[(x+ox, y+oy)] = (255, 255, 255, 255)
hot = (6+ox, 0+oy)
# BMP DIB, 32-bit BGRA bottom-up, then the AND mask (1 = transparent)
bits = bytearray()
for y in range(H-1, -1, -1):
    for x in range(W):
        r, g, b, a = px.get((x, y), (0, 0, 0, 0))
        bits += bytes((b, g, r, a))
mask = bytearray()
for y in range(H-1, -1, -1):
    row = 0
    for x in range(W):
        if (x, y) not in px: row |= 1 << (31 - x)
    mask += struct.pack('>I', row)
dib = struct.pack('<IiiHHIIiiII', 40, W, 2*H, 1, 32, 0, len(bits)+len(mask), 0, 0, 0, 0) + bits + mask
cur = struct.pack('<HHH', 0, 2, 1) + struct.pack('<BBBBHHII', W, H, 0, 0, hot[0], hot[1], len(dib), 22) + dib
open('HAND-M.CUR', 'wb').write(cur)
# a preview PNG, 8x
S = 8
raw = b''
for y in range(H*S):
    raw += b'\x00' + b''.join(bytes(px.get((x//S, y//S), (200, 120, 120, 255) if (x//S, y//S) == hot else (90, 140, 200, 255))[:3]) for x in range(W*S))
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t+d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W*S, H*S, 8, 2, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open('preview.png', 'wb').write(png)
