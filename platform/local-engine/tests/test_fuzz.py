"""Seeded random mutation of valid PNGs and request bodies: the engine answers each with a
conversion or a refusal it names, never an internal error. Bounded by a fixed number of cases, so
a run takes seconds; the seed in a failure's subtest reproduces it."""

import base64
import json
import random
import struct
import unittest
import zlib

from engine_harness import (EngineCase, chunk, make_png, raw_exchange, rgba_png,
                            vectorize_body)
from sigmo_engine.conversion import convert_png
from sigmo_engine.decoding import read_chunks
from sigmo_engine.errors import RequestError
from sigmo_engine.http_server import SESSION_HEADER
from sigmo_engine.verdict import REASON_16_BIT

SEED = 20261213
PNG_CASES = 1000
BODY_CASES = 300
REFUSALS = {400, 411, 413, 415, 422}


def seed_pngs():
    """Valid PNGs of every colour type, low and 16-bit depths, a palette with tRNS, Adam7."""
    grey4 = [[((x + y) % 16,) for x in range(7)] for y in range(5)]
    indexed = [[((x * y) % 4,) for x in range(6)] for y in range(6)]
    soft = [[(x * 30 % 256, y * 40 % 256, 90, (x * y * 17) % 256) for x in range(6)]
            for y in range(5)]
    sixteen = [[(x * 4111, y * 9000, 0xFFFF) for x in range(4)] for y in range(3)]
    palette = [(255, 0, 0), (0, 0, 255), (10, 200, 30), (1, 2, 3)]
    return [
        rgba_png(soft),
        make_png(soft, 6, 8, interlace=True, vary_filters=True),
        make_png(grey4, 0, 4, trns=bytes([0, 3])),
        make_png(indexed, 3, 2, palette=palette, trns=bytes([0, 128])),
        make_png(indexed, 3, 8, palette=palette, interlace=True),
        make_png([[(v, 255 - v) for v in range(0, 256, 37)]] * 3, 4, 8, vary_filters=True),
        make_png(sixteen, 2, 16, trns=struct.pack(">3H", 0, 0, 0xFFFF), vary_filters=True),
        make_png([[(v * 257, 0x1234) for v in range(5)]] * 2, 4, 16),
    ]


def fix_crcs(png):
    """Recompute every whole chunk's CRC, so a mutation reaches the decoder behind the check."""
    fixed = bytearray(png)
    position = 8
    while position + 12 <= len(fixed):
        length = struct.unpack(">I", fixed[position : position + 4])[0]
        end = position + 8 + length
        if end + 4 > len(fixed):
            break
        crc = zlib.crc32(fixed[position + 4 : end])
        fixed[end : end + 4] = struct.pack(">I", crc)
        position = end + 4
    return bytes(fixed)


def mutate(data, generator):
    """One to four edits: bit flips, chosen bytes, a cut end, ranges repeated, dropped or added."""
    data = bytearray(data)
    for _ in range(generator.randint(1, 4)):
        if not data:
            data.append(generator.randrange(256))
            continue
        # Mostly past the signature and header, where most of the decoder's work is.
        start = 33 if len(data) > 33 and generator.random() < 0.8 else 0
        at = generator.randrange(start, len(data))
        kind = generator.randrange(6)
        if kind == 0:
            data[at] ^= 1 << generator.randrange(8)
        elif kind == 1:
            data[at] = generator.choice([0, 1, 0x7F, 0x80, 0xFF, generator.randrange(256)])
        elif kind == 2:
            del data[at:]
        elif kind == 3:
            data[at:at] = data[at : at + generator.randint(1, 16)]
        elif kind == 4:
            del data[at : at + generator.randint(1, 16)]
        else:
            data[at:at] = bytes(generator.randrange(256) for _ in range(generator.randint(1, 8)))
    return bytes(data)


def with_mutated_pixels(png, generator):
    """The PNG with its inflated image data mutated (filter bytes and samples alike), deflated
    again into one IDAT, so the edit reaches the row filters and the samples' meaning."""
    chunks = read_chunks(png)
    raw = zlib.decompress(b"".join(payload for kind, payload in chunks if kind == b"IDAT"))
    raw = bytearray(raw)
    for _ in range(generator.randint(1, 3)):
        raw[generator.randrange(len(raw))] = generator.randrange(256)
    if generator.random() < 0.2:
        raw = mutate(raw, generator)
    kept = [chunk(kind, payload) for kind, payload in chunks if kind not in (b"IDAT", b"IEND")]
    return png[:8] + b"".join(kept) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def mutated_png(seeds, generator):
    png = generator.choice(seeds)
    if generator.random() < 0.5:
        png = with_mutated_pixels(png, generator)
        if generator.random() < 0.7:
            return png
    png = mutate(png, generator)
    if generator.random() < 0.3:
        # A new chunk the decoder may take, sized and checked correctly.
        kind = generator.choice([b"PLTE", b"tRNS", b"IDAT", b"IHDR", b"IEND", b"gAMA"])
        payload = bytes(generator.randrange(256) for _ in range(generator.randint(0, 20)))
        at = generator.randrange(8, max(9, len(png)))
        png = png[:at] + chunk(kind, payload) + png[at:]
    return fix_crcs(png) if generator.random() < 0.8 else png


class PngMutationTest(unittest.TestCase):
    def test_mutated_pngs_convert_or_are_refused_by_name(self):
        seeds = seed_pngs()
        for png in seeds:
            convert_png(png)
        generator = random.Random(SEED)
        outcomes = {}
        for number in range(PNG_CASES):
            png = mutated_png(seeds, generator)
            with self.subTest(seed=SEED, case=number, png=png.hex()):
                try:
                    conversion = convert_png(png)
                except RequestError as error:
                    self.assertIn(error.status, REFUSALS, error.message)
                    outcome = error.status
                else:
                    self.assertTrue(conversion.svg.startswith("<svg"))
                    self.assertTrue(conversion.pdf.startswith(b"%PDF-"))
                    verdict = conversion.exact_match
                    # Whatever the decoder accepted, the SVG holds it; only 16-bit samples fail.
                    if not verdict["passed"]:
                        self.assertEqual(verdict["reason"], REASON_16_BIT)
                    outcome = "passed" if verdict["passed"] else "16-bit"
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        # The mutations reach both the decoder's refusals and whole conversions.
        self.assertGreater(outcomes.get(422, 0), PNG_CASES // 10, outcomes)
        self.assertGreater(outcomes.get("passed", 0), PNG_CASES // 20, outcomes)


def random_json(generator, depth=0):
    kind = generator.randrange(8 if depth < 3 else 6)
    if kind == 0:
        return generator.choice([None, True, False])
    if kind == 1:
        return generator.choice([0, -1, 2**63, 2**70, 1e308, -0.0, 0.5])
    if kind == 2:
        return generator.choice(["", "a.png", "\ud800", "\u0000", "é/..\\x.png", "=" * 4])
    if kind == 3:
        return "x" * generator.choice([1023, 1024, 1025, 5000])
    if kind == 4:
        return base64.b64encode(bytes(generator.randrange(256) for _ in range(12))).decode()
    if kind == 5:
        return generator.choice(["iVBORw0KGgo=", "AA==", " ", "====", "iVBO\nRw=="])
    if kind == 6:
        return [random_json(generator, depth + 1) for _ in range(generator.randint(0, 3))]
    return {"k": random_json(generator, depth + 1)}


def mutated_vectorize_fields(generator, pngs):
    """A vectorize body's fields, each kept, dropped, given another JSON value, or, for the PNG,
    the Base64 of a mutated PNG, so the whole road to the decoder and the job is taken."""
    fields = {"png_base64": base64.b64encode(generator.choice(pngs)).decode(),
              "filename": "a.png"}
    for name in ("png_base64", "filename", "extra"):
        choice = generator.randrange(4)
        if choice == 1:
            fields.pop(name, None)
        elif choice == 2:
            fields[name] = random_json(generator)
        elif choice == 3 and name == "png_base64":
            fields[name] = base64.b64encode(mutated_png(pngs, generator)).decode()
    return json.dumps(fields, ensure_ascii=generator.random() < 0.5).encode("utf-8",
                                                                         "surrogatepass")


class BodyMutationTest(EngineCase):
    def send(self, path, body):
        head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n"
                f"{SESSION_HEADER}: {self.token}\r\n\r\n").encode("ascii")
        return raw_exchange(self.port, head + body, close_write=True)

    def test_mutated_request_bodies_are_answered_or_refused_by_name(self):
        pngs = seed_pngs()
        raw_seeds = [
            ("/v1/vectorize", vectorize_body(pngs[3], "small.png").encode()),
            ("/v1/ui/heartbeat", b"{}"),
            ("/v1/ui/heartbeat", b'{"at": [1, 2.5e3, null, true, "x"]}'),
        ]
        generator = random.Random(SEED)
        statuses = {}
        for number in range(BODY_CASES):
            if generator.random() < 0.5:
                path, body = "/v1/vectorize", mutated_vectorize_fields(generator, pngs)
            else:
                path, body = generator.choice(raw_seeds)
                body = mutate(body, generator)
            with self.subTest(seed=SEED, case=number, path=path, body=body[:200]):
                reply = self.send(path, body)
                statuses[reply.status] = statuses.get(reply.status, 0) + 1
                if reply.status != 200:
                    self.assertIn(reply.status, REFUSALS)
                    self.assertIsInstance(reply.json()["error"], str)
                else:
                    self.assertIsInstance(reply.json(), dict)
        self.assertGreater(statuses.get(200, 0), BODY_CASES // 20, statuses)
        self.assertFalse([line for line in self.log_lines if "internal error" in line])
        self.assertEqual(self.call("GET", "/health", session=False).status, 200)


if __name__ == "__main__":
    unittest.main()
