#!/usr/bin/env python3
# Draws the image toolbar's picture strip imageframe/resources/toolbar.png: 55 cells of
# 32 x 21 pixels on white (the transparent colour), each a small picture of what its button
# does. The cell numbers are the toolbar's picture indexes (the catalogue maps its buttons to
# them); cells no built-in button uses still get a picture of their own. Plain Python, hard
# pixel edges (no blending towards the transparent white). Run again after changing a drawing;
# with --preview FILE it also writes the strip six times enlarged with the cell numbers.
import math, struct, sys, zlib

CELL_W, CELL_H, COUNT = 32, 21, 55
WHITE = (255, 255, 255)
K = (0, 0, 0)            # outlines
D = (70, 70, 70)         # image cells, film
M = (140, 140, 140)
L = (205, 205, 205)      # light parts
P = (238, 236, 226)      # paper
B = (30, 90, 200)        # the program's blue
LB = (120, 170, 240)
R = (205, 40, 40)
G = (30, 150, 60)
Y = (245, 200, 40)
O = (235, 130, 30)

FONT = {  # 3 x 5 glyphs
    "0": "111101101101111", "1": "010110010010111", "2": "111001111100111", "3": "111001111001111",
    "4": "101101111001001", "5": "111100111001111", "6": "111100111101111", "7": "111001001001001",
    "8": "111101111101111", "9": "111101111001111", "x": "000101010101000", "/": "001001010100100",
    "A": "010101111101101", "L": "100100100100111", "R": "110101110101101", "X": "101101010101101",
    "Y": "101101010010010", "S": "011100010001110", "W": "101101101111101", "P": "110101110100100",
    "C": "011100100100011", ".": "000000000000010",
}

width = CELL_W * COUNT
pixels = [[WHITE] * width for _ in range(CELL_H)]


class Cell:
    def __init__(self, index):
        self.left = index * CELL_W

    def px(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < CELL_W and 0 <= y < CELL_H:
            pixels[y][self.left + x] = c

    def fill(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.px(xx, yy, c)

    def rect(self, x, y, w, h, c, inside=None):
        if inside is not None:
            self.fill(x + 1, y + 1, w - 2, h - 2, inside)
        for xx in range(x, x + w):
            self.px(xx, y, c)
            self.px(xx, y + h - 1, c)
        for yy in range(y, y + h):
            self.px(x, yy, c)
            self.px(x + w - 1, yy, c)

    def line(self, x0, y0, x1, y1, c, thick=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0))) * 2 + 1
        for i in range(steps + 1):
            t = i / steps
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dx in range(thick):
                for dy in range(thick):
                    self.px(x + dx, y + dy, c)

    def poly(self, points, c, outline=None):
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                if inside_polygon(x + 0.5, y + 0.5, points):
                    self.px(x, y, c)
        if outline is not None:
            for i in range(len(points)):
                (a, b), (e, f) = points[i], points[(i + 1) % len(points)]
                self.line(a, b, e, f, outline)

    def ellipse(self, cx, cy, rx, ry, c, inside=None):
        def within(x, y):
            return ((x - cx) / (rx + 0.45)) ** 2 + ((y - cy) / (ry + 0.45)) ** 2 <= 1.0
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                if not within(x, y):
                    continue
                edge = not (within(x - 1, y) and within(x + 1, y) and within(x, y - 1) and within(x, y + 1))
                if edge:
                    self.px(x, y, c)
                elif inside is not None:
                    self.px(x, y, inside)

    def arc(self, cx, cy, r, start, end, c, thick=2, head=True):
        # Degrees, counter-clockwise from the right, y up; the arrow head at `end`.
        steps = max(8, int(abs(end - start) / 4))
        for i in range(steps + 1):
            a = math.radians(start + (end - start) * i / steps)
            x, y = cx + r * math.cos(a), cy - r * math.sin(a)
            self.fill(int(round(x)) - thick // 2, int(round(y)) - thick // 2, thick, thick, c)
        if head:
            a = math.radians(end)
            x, y = cx + r * math.cos(a), cy - r * math.sin(a)
            d = 1 if end > start else -1
            tx, ty = -math.sin(a) * d, -math.cos(a) * d  # direction of travel
            nx, ny = math.cos(a), -math.sin(a)
            self.poly([(x + tx * 4, y + ty * 4), (x + nx * 4 - tx, y + ny * 4 - ty),
                       (x - nx * 4 - tx, y - ny * 4 - ty)], c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            bits = FONT[ch]
            for row in range(5):
                for col in range(3):
                    if bits[row * 3 + col] == "1":
                        self.fill(x + col * scale, y + row * scale, scale, scale, c)
            x += 4 * scale

    # ---- recurring pictures ---------------------------------------------------------------
    def magnifier(self, cx, cy, r, lens=LB):
        self.line(cx + r * 0.6, cy + r * 0.6, cx + r * 0.6 + 4, cy + r * 0.6 + 4, D, 3)
        self.ellipse(cx, cy, r, r, K, lens)

    def film(self, x, y, w, h):
        self.rect(x, y, w, h, K, D)
        for xx in range(x + 2, x + w - 2, 3):
            self.px(xx, y + 1, L)
            self.px(xx, y + h - 2, L)

    def grid(self, x, y, w, h, cols, rows, cell=D, line=L, frame=K):
        self.rect(x, y, w, h, frame, cell)
        for i in range(1, cols):
            xx = x + round(w * i / cols)
            for yy in range(y + 1, y + h - 1):
                self.px(xx, yy, line)
        for j in range(1, rows):
            yy = y + round(h * j / rows)
            for xx in range(x + 1, x + w - 1):
                self.px(xx, yy, line)

    def page(self, x, y, w, h, lines=True):
        self.poly([(x, y), (x + w - 4, y), (x + w, y + 4), (x + w, y + h), (x, y + h)], P, K)
        self.line(x + w - 4, y, x + w - 4, y + 4, K)
        self.line(x + w - 4, y + 4, x + w, y + 4, K)
        if lines:
            for yy in range(y + 6, y + h - 1, 3):
                self.line(x + 2, yy, x + w - 3, yy, M)

    def arrow(self, x0, y0, x1, y1, c, thick=2):
        self.line(x0, y0, x1, y1, c, thick)
        a = math.atan2(y1 - y0, x1 - x0)
        ex, ey = x1 + thick / 2, y1 + thick / 2
        tip = (ex + math.cos(a) * 3, ey + math.sin(a) * 3)
        left = (ex + math.cos(a + 2.3) * 4, ey + math.sin(a + 2.3) * 4)
        right = (ex + math.cos(a - 2.3) * 4, ey + math.sin(a - 2.3) * 4)
        self.poly([tip, left, right], c)

    def contrast(self, cx, cy, r):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px(x, y, K if x < cx else L)
        self.ellipse(cx, cy, r, r, K)

    def triangle(self, x, y, w, h, c, up=True):
        pts = [(x, y + h), (x + w / 2, y), (x + w, y + h)] if up else [(x, y), (x + w / 2, y + h), (x + w, y)]
        self.poly(pts, c, K)


def inside_polygon(x, y, pts):
    inside = False
    for i in range(len(pts)):
        (x0, y0), (x1, y1) = pts[i], pts[(i + 1) % len(pts)]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


PICTURES = {}


def picture(index):
    def register(draw):
        PICTURES[index] = draw
        return draw
    return register


@picture(0)
def empty_cell(c):  # no button: an empty dotted frame
    for x in range(6, 26, 2):
        c.px(x, 3, M)
        c.px(x, 17, M)
    for y in range(3, 18, 2):
        c.px(6, y, M)
        c.px(25, y, M)


@picture(1)
def next_study(c):  # the next study: two sheets of film, arrow to the right
    c.rect(3, 2, 14, 11, K, M)
    c.rect(6, 5, 14, 11, K, D)
    c.ellipse(13, 10, 3, 3, L, L)
    c.arrow(20, 16, 27, 16, B)


@picture(2)
def next_series(c):  # the next series: film strip, arrow to the right
    c.film(2, 4, 18, 13)
    c.ellipse(11, 10, 3, 3, L, L)
    c.arrow(21, 10, 27, 10, B)


@picture(44)
def previous_series(c):  # the previous series: film strip, arrow to the left
    c.film(12, 4, 18, 13)
    c.ellipse(21, 10, 3, 3, L, L)
    c.arrow(10, 10, 4, 10, B)


@picture(3)
def page_forward(c):
    c.page(4, 2, 13, 17)
    for x in (19, 24):
        c.poly([(x, 6), (x + 5, 10.5), (x, 15)], B)


@picture(4)
def page_back(c):
    c.page(15, 2, 13, 17)
    for x in (13, 8):
        c.poly([(x, 6), (x - 5, 10.5), (x, 15)], B)


@picture(5)
def flip_rotate(c):  # a shape with its mirror image and a turning arrow
    c.triangle(3, 8, 8, 10, G)
    c.poly([(13, 8), (13, 18), (21, 18)], LB, K)
    c.arc(20, 10, 7, 150, 20, R, 2)


@picture(6)
def magnification(c):
    c.magnifier(13, 9, 7)
    c.line(10, 9, 16, 9, K, 2)
    c.line(13, 6, 13, 12, K, 2)


@picture(7)
def format_menu(c):  # the formats: one large cell beside two small ones
    c.rect(5, 2, 22, 17, K, D)
    c.line(15, 3, 15, 17, L)
    c.line(16, 10, 25, 10, L)
    c.fill(6, 3, 9, 2, LB)


@picture(8)
def hanging_protocol(c):  # a coat hanger over a layout
    c.line(16, 1, 16, 4, K)
    c.px(17, 1, K)
    c.line(16, 4, 5, 10, K)
    c.line(16, 4, 27, 10, K)
    c.line(5, 10, 27, 10, K)
    c.grid(7, 12, 18, 8, 3, 1)


@picture(9)
def window_level(c):
    c.contrast(16, 10, 8)


@picture(10)
def edit_marks(c):  # a pencil drawing a line
    c.line(3, 18, 13, 18, R, 1)
    c.poly([(8, 17), (23, 2), (27, 6), (12, 21)], Y, K)
    c.poly([(8, 17), (12, 21), (6, 20)], P, K)
    c.px(6, 19, K)
    c.line(21, 4, 25, 8, K)


@picture(11)
def select_pointer(c):  # the selection arrow
    c.poly([(11, 2), (11, 18), (15, 14), (18, 20), (21, 19), (18, 13), (23, 13)], P, K)


@picture(12)
def reset_all(c):  # turn back to the start
    c.arc(16, 11, 7, 240, -60, R, 2)
    c.fill(15, 10, 3, 3, K)


@picture(13)
def flip_diagonal(c):
    c.poly([(4, 4), (14, 4), (4, 14)], G, K)
    c.poly([(28, 17), (18, 17), (28, 7)], LB, K)
    for i in range(0, 20, 3):
        c.px(6 + i, 19 - i, M)


@picture(14)
def flip_up(c):  # upside down: a shape over its mirror, across the dashed line
    c.triangle(9, 1, 14, 8, G)
    c.triangle(9, 12, 14, 8, LB, up=False)
    for x in range(4, 29, 3):
        c.px(x, 10, K)
        c.px(x + 1, 10, K)


@picture(15)
def flip_right(c):  # left to right: a shape beside its mirror
    c.poly([(14, 3), (14, 18), (5, 18)], G, K)
    c.poly([(18, 3), (18, 18), (27, 18)], LB, K)
    for y in range(1, 21, 3):
        c.px(16, y, K)
        c.px(16, y + 1, K)


@picture(16)
def rotate_left(c):
    c.arc(16, 11, 7, -60, 200, B, 2)
    c.text(14, 8, "L", K)


@picture(41)
def rotate_right(c):
    c.arc(16, 11, 7, 240, -20, B, 2)
    c.text(15, 8, "R", K)


@picture(42)
def rotate_half(c):  # half a turn
    c.arc(16, 13, 7, 0, 180, B, 2)
    c.line(9, 13, 9, 18, B, 2)
    c.line(23, 13, 23, 18, B, 1)


def zoom(c, label):
    c.magnifier(8, 8, 6)
    c.text(17, 6, label, K, 2)


@picture(17)
def mag1(c):
    zoom(c, "1x")


@picture(18)
def mag2(c):
    zoom(c, "2x")


@picture(19)
def mag3(c):
    zoom(c, "3x")


@picture(20)
def mag4(c):
    zoom(c, "4x")


@picture(21)
def mag_half(c):  # a half: 1 over 2
    c.magnifier(8, 8, 6)
    c.text(21, 1, "1", K, 1)
    c.line(18, 9, 26, 9, K)
    c.text(21, 11, "2", K, 1)
    c.text(27, 11, "x", K, 1)


@picture(22)
def mag_glass(c):  # the magnifying glass over an image
    c.rect(2, 2, 22, 17, K, D)
    c.ellipse(8, 9, 3, 3, M, M)
    c.magnifier(17, 9, 6, L)
    c.ellipse(17, 9, 3, 3, K, K)


def page_format(c, cols, rows):
    c.grid(5, 1, 22, 19, cols, rows, cell=D, line=L, frame=B)


@picture(23)
def format2(c):
    page_format(c, 2, 1)


@picture(24)
def format4(c):
    page_format(c, 2, 2)


@picture(25)
def format9(c):
    page_format(c, 3, 3)


@picture(26)
def format6(c):
    page_format(c, 3, 2)


@picture(27)
def format12(c):
    page_format(c, 4, 3)


@picture(28)
def format16(c):
    page_format(c, 4, 4)


@picture(29)
def format20(c):
    page_format(c, 5, 4)


@picture(30)
def format2by1(c):  # two columns, one row, as windows of their own
    c.rect(4, 3, 11, 15, K, D)
    c.rect(17, 3, 11, 15, K, D)
    c.fill(5, 4, 9, 2, LB)
    c.fill(18, 4, 9, 2, LB)


@picture(31)
def format1by2(c):  # one column, two rows
    c.rect(7, 1, 18, 9, K, D)
    c.rect(7, 11, 18, 9, K, D)
    c.fill(8, 2, 16, 2, LB)
    c.fill(8, 12, 16, 2, LB)


@picture(32)
def format_all(c):
    c.rect(3, 2, 26, 17, B, P)
    c.text(5, 6, "ALL", K, 2)


@picture(33)
def format_grid(c):  # a free grid: lines only
    c.rect(5, 2, 22, 17, B)
    for x in (11, 16, 21):
        c.line(x, 3, x, 17, B)
    for y in (7, 12):
        c.line(6, y, 26, y, B)


@picture(34)
def format_xy(c):  # columns by rows: the two axes
    c.arrow(5, 17, 20, 17, B)
    c.arrow(5, 17, 5, 4, B)
    c.text(23, 12, "X", K)
    c.text(9, 2, "Y", K)


@picture(35)
def level_slider(c):  # a slider over a grey ramp
    for x in range(4, 28):
        shade = int(20 + (x - 4) * 9)
        c.fill(x, 12, 1, 5, (shade, shade, shade))
    c.rect(3, 11, 26, 7, K)
    c.poly([(14, 3), (20, 3), (20, 8), (17, 10), (14, 8)], LB, K)


@picture(36)
def levels_recommended(c):
    c.contrast(10, 10, 7)
    c.text(20, 6, "R", B, 2)


@picture(37)
def levels_auto(c):
    c.contrast(10, 10, 7)
    c.text(20, 6, "A", B, 2)


@picture(38)
def levels_invert(c):  # dark and light swapped, both ways
    c.fill(3, 4, 9, 13, K)
    c.rect(20, 4, 9, 13, K, L)
    c.arrow(13, 7, 17, 7, R, 1)
    c.arrow(18, 14, 14, 14, R, 1)


@picture(39)
def levels_sigmoid(c):  # an S curve over the axes
    c.line(5, 2, 5, 18, K)
    c.line(5, 18, 28, 18, K)
    last = None
    for x in range(6, 28):
        y = 17 - 14 / (1 + math.exp(-(x - 16.5) / 2.2))
        if last is not None:
            c.line(x - 1, last, x, y, R, 2)
        last = y


@picture(40)
def mag_fit(c):  # fit to the window: corners pulled outwards
    c.rect(10, 6, 12, 9, K, D)
    for (x0, y0, x1, y1) in ((9, 5, 4, 2), (22, 5, 27, 2), (9, 15, 4, 18), (22, 15, 27, 18)):
        c.line(x0, y0, x1, y1, B, 1)
    for (x, y, dx, dy) in ((3, 1, 1, 1), (28, 1, -1, 1), (3, 19, 1, -1), (28, 19, -1, -1)):
        c.line(x, y, x + 3 * dx, y, B)
        c.line(x, y, x, y + 3 * dy, B)


@picture(43)
def format_stack(c):  # the images stacked in one cell
    for i, shade in enumerate((L, M, D)):
        c.rect(4 + i * 4, 1 + i * 3, 16, 12, K, shade)


@picture(45)
def study_format(c):  # the study's series laid out together: two viewers of 2 x 2
    c.grid(2, 3, 13, 15, 2, 2, frame=B)
    c.grid(17, 3, 13, 15, 2, 2, frame=B)


@picture(46)
def play_cine(c):
    c.film(3, 2, 26, 17)
    c.poly([(12, 5), (22, 10.5), (12, 16)], G, K)


@picture(47)
def sharpen(c):  # a blurred edge made sharp
    for i, shade in enumerate(((230, 230, 230), L, M, (100, 100, 100))):
        c.fill(3 + i * 2, 4, 2, 13, shade)
    c.fill(11, 4, 2, 13, D)
    c.arrow(14, 10, 18, 10, B, 1)
    c.fill(22, 4, 4, 13, P)
    c.fill(26, 4, 4, 13, K)
    c.rect(21, 3, 10, 15, K)


@picture(48)
def cad_marks(c):  # the four marks: triangle, square, circle, asterisk
    c.triangle(5, 3, 8, 7, Y)
    c.rect(18, 3, 7, 7, R)
    c.ellipse(8, 15, 3, 3, G)
    for (dx, dy) in ((0, 4), (4, 0), (3, 3), (3, -3)):
        c.line(21 - dx, 15 - dy, 21 + dx, 15 + dy, B)


@picture(49)
def report(c):
    c.page(9, 1, 15, 19)


@picture(50)
def linked(c):  # two links of a chain
    c.ellipse(11, 10, 7, 4, B)
    c.ellipse(11, 10, 6, 3, B)
    c.ellipse(21, 10, 7, 4, K)
    c.ellipse(21, 10, 6, 3, K)


@picture(51)
def ruler(c):
    c.poly([(2, 12), (26, 2), (29, 9), (5, 19)], Y, K)
    for i in range(1, 8):
        x, y = 2 + i * 3.2, 12 - i * 1.35
        c.line(x, y, x + 1, y + (3 if i % 2 else 2), K)


@picture(52)
def eye(c):  # shown or hidden marks
    c.poly([(3, 10), (9, 5), (16, 4), (23, 5), (29, 10), (23, 15), (16, 16), (9, 15)], P, K)
    c.ellipse(16, 10, 4, 4, K, B)
    c.fill(15, 9, 2, 2, K)


@picture(53)
def key_image(c):  # a key image: an image with a star
    c.rect(3, 3, 18, 15, K, D)
    star = []
    for i in range(10):
        r = 6 if i % 2 == 0 else 2.6
        a = math.radians(90 + i * 36)
        star.append((23 + r * math.cos(a), 10 - r * math.sin(a)))
    c.poly(star, Y, K)


@picture(54)
def custom_action(c):  # an action of the user's own: a lightning bolt
    c.poly([(18, 1), (8, 12), (15, 12), (11, 20), (24, 8), (17, 8), (22, 1)], Y, K)


def main():
    arguments = sys.argv[1:]
    preview = None
    if "--preview" in arguments:
        i = arguments.index("--preview")
        preview = arguments[i + 1]
        del arguments[i:i + 2]
    missing = [n for n in range(COUNT) if n not in PICTURES]
    if missing:
        sys.exit("no picture for cells %s" % missing)
    for n in range(COUNT):
        PICTURES[n](Cell(n))
    write_png(arguments[0] if arguments else "imageframe/resources/toolbar.png", pixels)
    if preview:
        write_png(preview, enlarged(6))


def enlarged(scale):
    # Ten cells a row, each framed in grey and numbered, for looking at the drawings.
    rows = (COUNT + 9) // 10
    cw, ch = CELL_W * scale + 8, CELL_H * scale + 22
    out = [[(255, 230, 255)] * (cw * 10) for _ in range(ch * rows)]
    for n in range(COUNT):
        ox, oy = (n % 10) * cw + 4, (n // 10) * ch + 18
        for y in range(CELL_H):
            for x in range(CELL_W):
                colour = pixels[y][n * CELL_W + x]
                for yy in range(scale):
                    out[oy + y * scale + yy][ox + x * scale:ox + (x + 1) * scale] = [colour] * scale
        for i, ch_ in enumerate(str(n)):
            bits = FONT[ch_]
            for row in range(5):
                for col in range(3):
                    if bits[row * 3 + col] == "1":
                        for yy in range(3):
                            for xx in range(3):
                                out[oy - 17 + row * 3 + yy][ox + i * 12 + col * 3 + xx] = K
    return out


def write_png(path, rows):
    height, w = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


main()
