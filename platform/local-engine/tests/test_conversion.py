"""Conversion: decoding, the SVG, the verdict and the PDF, called directly (no HTTP)."""

import random
import re
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from unittest import mock

from engine_harness import decoded_pixels, make_png, pillow_png, rgba_png
from sigmo_engine import conversion, renderers
from sigmo_engine.rectangles import find_rectangles
from sigmo_engine.svg import write_svg
from sigmo_engine.verdict import VERDICT_METHOD, premultiply


def soft_logo(width=32, height=32):
    """Every alpha value 0..255 with colours that change from pixel to pixel."""
    return [[((7 * x + y) % 256, (3 * y + 50) % 256, (x * y) % 256, (y * width + x) % 256)
             for x in range(width)] for y in range(height)]


def grey16_pixels(values, width):
    return [[(v,) for v in values[i : i + width]] for i in range(0, len(values), width)]


class VerdictTest(unittest.TestCase):
    def test_verdict_table(self):
        rgb = bytes(s for y in range(5) for x in range(7) for s in (x * 40, y * 60, (x + y) * 20))
        palette = [(255, 0, 0), (0, 0, 255), (10, 200, 30)]
        indexed = [[(x % 3,) for x in range(6)] for _ in range(4)]
        transparent = [[(10, 20, 30, 0), (200, 0, 0, 0)], [(0, 0, 0, 0), (255, 255, 255, 0)]]
        sixteen = [[(257 * ((3 * x + y) % 256), 257 * y, 0xFFFF, 257 * (x * 60 % 256))
                    for x in range(5)] for y in range(4)]
        cases = {
            "opaque 8-bit RGB": (pillow_png("RGB", (7, 5), rgb), True),
            "palette with tRNS 0 and 255": (make_png(indexed, 3, 8, palette=palette,
                                                     trns=bytes([0, 255])), True),
            "transparent pixels of different colours": (rgba_png(transparent), True),
            "1 x 1": (rgba_png([[(1, 2, 3, 255)]]), True),
            "2-bit grey": (make_png([[(v,) for v in (0, 1, 2, 3, 2)]] * 3, 0, 2), True),
            "2-bit grey with a tRNS key": (make_png([[(v,) for v in (0, 1, 2, 3, 1)]] * 2, 0, 2,
                                                    trns=bytes([0, 1])), True),
            "Adam7 8-bit": (make_png(soft_logo(11, 9), 6, 8, interlace=True), True),
            "16-bit, all samples multiples of 257": (make_png(sixteen, 6, 16), True),
            "16-bit holding 0x1234": (make_png(grey16_pixels([0x1234, 0, 0xFFFF, 0x1234], 2), 0,
                                               16), False),
            "16-bit key colour 0x1234 made transparent by tRNS": (
                make_png(grey16_pixels([0x1234, 0x0101, 0x1234, 0xFFFF], 2), 0, 16,
                         trns=bytes.fromhex("1234")), True),
            "partly transparent (100,100,100,1) and (255,255,255,17)": (
                rgba_png([[(100, 100, 100, 1), (255, 255, 255, 17)]]), True),
            "soft-edged logo with every alpha value": (rgba_png(soft_logo()), True),
        }
        for name, (png, passes) in cases.items():
            with self.subTest(name):
                verdict = conversion.convert_png(png).exact_match
                self.assertEqual(verdict["passed"], passes, verdict)
                self.assertEqual(verdict["method"], VERDICT_METHOD)
                if passes:
                    self.assertEqual(verdict["mismatched_pixels"], 0)
                    self.assertIsNone(verdict["first_mismatch"])
                    self.assertIsNone(verdict["reason"])

    def test_unrepresentable_16_bit_pixels_are_counted_and_named(self):
        png = make_png(grey16_pixels([0xFFFF, 0x1234, 0, 0x1234, 0x0101, 0x0102], 3), 0, 16)
        verdict = conversion.convert_png(png).exact_match
        self.assertEqual(verdict["compared_pixels"], 6)
        self.assertEqual(verdict["mismatched_pixels"], 3)
        self.assertEqual(verdict["reason"], "16-bit samples are not representable in 8 bits")
        self.assertEqual((verdict["first_mismatch"]["x"], verdict["first_mismatch"]["y"]), (1, 0))

    def test_verdict_reads_the_emitted_svg(self):
        # Red 6 x 4 with a blue 3 x 2 block: leaving the block's rectangle out of the text must
        # cost exactly its six pixels.
        red, blue = (255, 0, 0, 255), (0, 0, 255, 255)
        rows = [[blue if 1 <= x <= 3 and 1 <= y <= 2 else red for x in range(6)] for y in range(4)]

        def without_block(width, height, rectangles):
            kept = [r for r in rectangles if bytes(r[4]) != bytes(blue)]
            self.assertEqual(len(kept), len(rectangles) - 1)
            return write_svg(width, height, kept)

        with mock.patch.object(conversion, "write_svg", without_block):
            verdict = conversion.convert_png(rgba_png(rows)).exact_match
        self.assertFalse(verdict["passed"])
        self.assertEqual(verdict["mismatched_pixels"], 6)
        self.assertEqual(verdict["reason"], "rendered pixels differ from the source")
        self.assertEqual(verdict["first_mismatch"],
                         {"x": 1, "y": 1, "source": [0, 0, 255, 255], "rendered": [0, 0, 0, 0]})

    def test_premultiplication_is_cairos_for_every_colour_and_alpha(self):
        pixels = bytes(s for a in range(256) for c in range(256) for s in (c, c, c, a))
        premultiplied = premultiply(256, 256, pixels)
        expected = bytes(s for a in range(256) for c in range(256)
                         for p in [int(c / 255 * a / 255 * 65535 + 0.5) >> 8] for s in (p, p, p, a))
        self.assertEqual(premultiplied, expected)


class DecodingTest(unittest.TestCase):
    def test_low_bit_grey_key_makes_exactly_its_pixels_transparent(self):
        for depth, key in ((1, 1), (2, 1), (4, 2), (2, 7)):  # 7 is out of range: nothing matches
            with self.subTest(depth=depth, key=key):
                samples = [0, 1, 2 % (1 << depth), (1 << depth) - 1]
                png = make_png([[(v,) for v in samples]], 0, depth, trns=key.to_bytes(2, "big"))
                alphas = list(decoded_pixels(png).pixels[3::4])
                self.assertEqual(alphas, [0 if v == key else 255 for v in samples])

    def test_16_bit_samples_round_through_every_row_filter(self):
        # Colour types 0, 2, 4, 6; rows cycle through the five filters; samples are chosen so
        # that round(v / 257) and representability both show.
        values = [0, 0x0101, 0x1234, 0x80FF, 0xFEFF, 0xFFFF, 0x7F80, 0x0080]
        for colour_type, channels in ((0, 1), (2, 3), (4, 2), (6, 4)):
            with self.subTest(colour_type=colour_type):
                pixels = [[tuple(values[(x + y + c) % 8] for c in range(channels))
                           for x in range(6)] for y in range(7)]
                decoded = decoded_pixels(make_png(pixels, colour_type, 16, vary_filters=True))
                expected = bytearray()
                unrepresentable = []
                for row in pixels:
                    for pixel in row:
                        eight = [round(v / 257) for v in pixel]
                        grey_or_rgb = eight[:1] * 3 if channels <= 2 else eight[:3]
                        alpha = eight[-1] if channels in (2, 4) else 255
                        expected += bytes(grey_or_rgb + [alpha])
                        shown = channels not in (2, 4) or pixel[-1] != 0
                        unrepresentable.append(255 if shown and any(v % 257 for v in pixel) else 0)
                self.assertEqual(decoded.pixels, bytes(expected))
                self.assertEqual(list(decoded.unrepresentable.tobytes()), unrepresentable)

    def test_16_bit_rgb_key_colour_is_compared_at_16_bits(self):
        # 0x1234 0x5678 0x9abc is the key; 0x1235 0x5678 0x9abc differs only in a low byte.
        pixels = [[(0x1234, 0x5678, 0x9ABC), (0x1235, 0x5678, 0x9ABC), (0xFFFF, 0, 0)]]
        decoded = decoded_pixels(make_png(pixels, 2, 16, trns=bytes.fromhex("123456789abc")))
        self.assertEqual([decoded.pixels[i] for i in (3, 7, 11)], [0, 255, 255])
        self.assertEqual(list(decoded.unrepresentable.tobytes()), [0, 255, 0])

    def test_adam7_and_low_bit_depths_decode_like_plain_8_bit(self):
        logo = soft_logo(13, 10)
        plain = decoded_pixels(make_png(logo, 6, 8)).pixels
        self.assertEqual(plain, bytes(s for row in logo for pixel in row for s in pixel))
        self.assertEqual(decoded_pixels(make_png(logo, 6, 8, interlace=True)).pixels, plain)
        grey = decoded_pixels(make_png([[(0,), (1,), (2,), (3,)]], 0, 2)).pixels
        self.assertEqual(grey, bytes([0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255,
                                      255, 255, 255, 255]))


def rasterise(svg_text, width, height):
    """Paint the SVG's rectangles with their straight colours, reading nothing but the text."""
    root = ElementTree.fromstring(svg_text)
    pixels = bytearray(width * height * 4)
    for rect in root:
        x, y, w, h = (int(rect.get(name)) for name in ("x", "y", "width", "height"))
        colour = bytes.fromhex(rect.get("fill")[1:])
        alpha = round(float(rect.get("fill-opacity", "1")) * 255)
        for row in range(y, y + h):
            start = (row * width + x) * 4
            pixels[start : start + 4 * w] = (colour + bytes([alpha])) * w
    return root, bytes(pixels)


class SvgTest(unittest.TestCase):
    def test_svg_alone_holds_the_source_pixels(self):
        logo = soft_logo(20, 12)
        for name, rows in {
            "opaque": [[(r, g, b, 255) for r, g, b, _ in row] for row in logo],
            "every alpha": logo,
        }.items():
            with self.subTest(name):
                svg = conversion.convert_png(rgba_png(rows)).svg
                _, pixels = rasterise(svg, 20, 12)
                expected = bytes(s for row in rows for p in row
                                 for s in (p if p[3] else (0, 0, 0, 0)))
                self.assertEqual(pixels, expected)

    def test_root_element_and_rectangle_merging(self):
        one_colour = conversion.convert_png(rgba_png([[(9, 8, 7, 255)] * 5] * 3)).svg
        root, _ = rasterise(one_colour, 5, 3)
        self.assertTrue(one_colour.startswith(
            '<svg xmlns="http://www.w3.org/2000/svg" width="5" height="3" viewBox="0 0 5 3" '
            'shape-rendering="crispEdges">'))
        self.assertEqual([r.attrib for r in root], [
            {"x": "0", "y": "0", "width": "5", "height": "3", "fill": "#090807"}])
        # Runs merge downward only with the same x, width and colour; transparent runs vanish.
        a, b, clear = (1, 1, 1, 255), (2, 2, 2, 128), (5, 5, 5, 0)
        rows = [[a, a, b, clear], [a, a, b, b], [a, a, clear, clear]]
        root, _ = rasterise(conversion.convert_png(rgba_png(rows)).svg, 4, 3)
        self.assertEqual([(r.get("x"), r.get("y"), r.get("width"), r.get("height")) for r in root],
                         [("0", "0", "2", "3"), ("2", "0", "1", "1"), ("2", "1", "2", "1")])
        self.assertEqual(root[1].get("fill-opacity"), repr(128 / 255))


def random_runs_image(generator, width, height):
    """Straight RGBA bytes in runs of a few colours, some rows repeating the row above, so
    rectangles both run across and merge downward; alpha 0, 255 and in between all occur."""
    colours = [bytes([generator.randrange(256) for _ in range(3)])
               + bytes([generator.choice([0, 255, generator.randint(1, 254)])])
               for _ in range(generator.randint(1, 6))]
    rows = []
    for _ in range(height):
        if rows and generator.random() < 0.4:
            rows.append(rows[-1])
            continue
        row = b""
        while len(row) < 4 * width:
            row += generator.choice(colours) * generator.randint(1, 6)
        rows.append(row[: 4 * width])
    return b"".join(rows)


class RendererTest(unittest.TestCase):
    def test_librsvg_and_cairosvg_render_random_images_to_the_same_bytes(self):
        librsvg, cairosvg = renderers.LibrsvgRenderer(), renderers.CairoSvgRenderer()
        generator = random.Random(1213)
        for number in range(40):
            width, height = generator.randint(1, 40), generator.randint(1, 30)
            pixels = random_runs_image(generator, width, height)
            svg = write_svg(width, height, find_rectangles(width, height, pixels))
            with self.subTest(image=number, width=width, height=height):
                ours = librsvg.pixels(svg.encode())
                self.assertEqual(ours, cairosvg.pixels(svg.encode()))
                self.assertEqual(ours, (width, height, premultiply(width, height, pixels)))

    def test_renderer_is_librsvg_and_cairosvg_where_it_is_missing(self):
        self.assertEqual(VERDICT_METHOD,
                         "rendered with librsvg, compared as 8-bit premultiplied RGBA")
        with mock.patch.dict(sys.modules, {"gi": None}):
            fallback = renderers.best_renderer()
        self.assertEqual(fallback.name, "CairoSVG")
        svg = write_svg(3, 1, [[0, 0, 2, 1, bytes([9, 8, 7, 255])]]).encode()
        self.assertEqual(fallback.pixels(svg), (3, 1, bytes([9, 8, 7, 255] * 2 + [0] * 4)))
        self.assertTrue(fallback.pdf(svg).startswith(b"%PDF-"))


class PdfTest(unittest.TestCase):
    def test_pdf_page_is_three_quarter_points_per_pixel(self):
        pdf = conversion.convert_png(rgba_png(soft_logo(64, 48))).pdf
        self.assertTrue(pdf.startswith(b"%PDF-"))
        self.assertTrue(pdf.rstrip().endswith(b"%%EOF"))
        box = re.search(rb"/MediaBox\s*\[\s*0 0 ([\d.]+) ([\d.]+)\s*\]", pdf)
        self.assertEqual((float(box.group(1)), float(box.group(2))), (48.0, 36.0))


if __name__ == "__main__":
    unittest.main()
