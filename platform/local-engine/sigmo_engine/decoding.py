"""PNG decoding to straight 8-bit RGBA: the header read and checked before any decoding, Pillow
for 8-bit and lower depths, and a reader of our own for 16-bit samples."""

import io
import struct
import zlib
from collections import namedtuple

from PIL import Image, ImageChops, ImageMath

from .errors import DecodeError, RequestError

# Image limits. Read at call time, so tests may lower them.
MAX_SIDE = 8192
MAX_PIXELS = 4194304

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Bit depths PNG allows for each colour type.
PNG_DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
CHANNEL_MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}
NONZERO_TO_255 = [0] + [255] * 255


PngHeader = namedtuple("PngHeader", "width height bit_depth colour_type interlace")

# pixels: straight 8-bit RGBA bytes. unrepresentable: an "L" image, 255 where a 16-bit source
# pixel holds a sample that 8 bits cannot carry, or None for 8-bit sources.
DecodedImage = namedtuple("DecodedImage", "width height pixels unrepresentable")


def read_png_header(data):
    """Signature and IHDR, read from the bytes before any decoding."""
    if len(data) < 33 or data[:8] != PNG_SIGNATURE:
        raise RequestError(400, "not a PNG file")
    length, kind = struct.unpack(">I4s", data[8:16])
    if length != 13 or kind != b"IHDR":
        raise RequestError(400, "not a PNG file")
    width, height, depth, colour, compression, filtering, interlace = struct.unpack(
        ">IIBBBBB", data[16:29]
    )
    if depth not in PNG_DEPTHS.get(colour, ()) or compression or filtering or interlace > 1:
        raise RequestError(400, "not a PNG file")
    return PngHeader(width, height, depth, colour, interlace)


def check_image_size(header):
    width, height = header.width, header.height
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE and width * height <= MAX_PIXELS):
        raise RequestError(
            413,
            f"image too large: {width} x {height} "
            f"(limit {MAX_SIDE} x {MAX_SIDE}, {MAX_PIXELS} pixels)",
        )


def read_chunks(data):
    """Every chunk up to IEND as (type, payload), each CRC checked."""
    chunks = []
    position = 8
    while True:
        if position + 8 > len(data):
            raise DecodeError("truncated data")
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        end = position + 8 + length
        if end + 4 > len(data):
            raise DecodeError("truncated data")
        payload = data[position + 8 : end]
        (crc,) = struct.unpack(">I", data[end : end + 4])
        if zlib.crc32(payload, zlib.crc32(kind)) != crc:
            raise DecodeError(f"bad CRC in {kind.decode('latin-1')} chunk")
        chunks.append((kind, payload))
        if kind == b"IEND":
            return chunks
        position = end + 4


def decode_png(data, header):
    chunks = read_chunks(data)
    if header.bit_depth == 16:
        return decode_16_bit(chunks, header)
    return decode_with_pillow(data, header, chunks)


def decode_with_pillow(data, header, chunks):
    size = (header.width, header.height)
    try:
        with Image.open(io.BytesIO(data), formats=["PNG"]) as image:
            if image.size != size:
                raise DecodeError("image size differs from its header")
            image.load()
            if header.colour_type == 3:
                check_palette_indices(image)
            key = low_depth_grey_key(header, chunks)
            if key is None:
                pixels = image.convert("RGBA").tobytes()
            else:
                pixels = grey_with_key_alpha(image, header.bit_depth, key).tobytes()
    except (OSError, SyntaxError, ValueError, EOFError, zlib.error, struct.error) as error:
        raise DecodeError(str(error) or type(error).__name__) from error
    return DecodedImage(header.width, header.height, pixels, None)


def check_palette_indices(image):
    """Refuse pixels that index past the end of the palette: the file does not define their
    colour (decoders paint them differently), so no verdict can vouch for them."""
    entries = len(image.palette.palette) // 3 if image.palette else 0
    if entries == 0:
        raise DecodeError("palette image without a palette")
    highest = image.getextrema()[1]
    if highest >= entries:
        raise DecodeError(f"palette index {highest} is past the end of the {entries}-entry palette")


def low_depth_grey_key(header, chunks):
    """The transparent grey level of a 1-, 2- or 4-bit grey image with a tRNS chunk, else None.
    Pillow compares such a key with the samples after scaling them to 8 bits, so it never
    matches: the script applies it itself."""
    if header.colour_type != 0 or header.bit_depth >= 8:
        return None
    payload = next((payload for kind, payload in chunks if kind == b"tRNS"), None)
    if payload is None or len(payload) != 2:
        return None
    return struct.unpack(">H", payload)[0]


def grey_with_key_alpha(image, bit_depth, key):
    grey = image.convert("L")  # samples scaled to 8 bits exactly (x 255, 85 or 17)
    maximum = (1 << bit_depth) - 1
    level = key * (255 // maximum) if key <= maximum else None
    alpha = grey.point(lambda value: 0 if value == level else 255)
    rgba = grey.convert("RGBA")
    rgba.putalpha(alpha)
    return rgba


def inflate_exactly(compressed, expected):
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(compressed, expected + 1)
    except zlib.error as error:
        raise DecodeError(f"bad zlib data ({error})") from error
    if len(raw) > expected:
        raise DecodeError("more image data than the header allows")
    if len(raw) < expected or not inflater.eof:
        raise DecodeError("image data is truncated")
    return raw


def undo_sub(line, bpp):
    for i in range(bpp, len(line)):
        line[i] = (line[i] + line[i - bpp]) & 0xFF


def undo_average(line, previous, bpp):
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF


def undo_paeth(line, previous, bpp):
    for i in range(len(line)):
        if i >= bpp:
            a, c = line[i - bpp], previous[i - bpp]
        else:
            a = c = 0
        b = previous[i]
        p = a + b - c
        pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
        predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        line[i] = (line[i] + predictor) & 0xFF


def unfilter_rows(raw, height, row_length, bpp):
    """Undo the five PNG row filters; returns the rows' bytes without their filter bytes."""
    rows = bytearray(height * row_length)
    previous = bytes(row_length)
    for y in range(height):
        start = y * (row_length + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1 : start + 1 + row_length])
        if kind == 1:
            undo_sub(line, bpp)
        elif kind == 2:
            line = bytearray((x + b) & 0xFF for x, b in zip(line, previous))
        elif kind == 3:
            undo_average(line, previous, bpp)
        elif kind == 4:
            undo_paeth(line, previous, bpp)
        elif kind != 0:
            raise DecodeError(f"unknown row filter {kind}")
        rows[y * row_length : (y + 1) * row_length] = line
        previous = line
    return bytes(rows)


def any_band_nonzero(image):
    """An "L" image, 255 where any band of `image` is not zero."""
    bands = image.split()
    combined = bands[0]
    for band in bands[1:]:
        combined = ImageChops.lighter(combined, band)
    return combined.point(NONZERO_TO_255)


def equal_mask(band, value):
    return band.point([255 if v == value else 0 for v in range(256)])


def key_colour_mask(high_bands, low_bands, trns, channels):
    """255 where a pixel equals the tRNS key colour, compared at 16 bits; None without a key."""
    if len(trns) < 2 * channels:
        return None
    key = struct.unpack(f">{channels}H", trns[: 2 * channels])
    mask = None
    for high, low, value in zip(high_bands, low_bands, key):
        both = ImageChops.darker(equal_mask(high, value >> 8), equal_mask(low, value & 0xFF))
        mask = both if mask is None else ImageChops.darker(mask, both)
    return mask


def decode_16_bit(chunks, header):
    """Our own reader: Pillow 9.4 keeps only the high byte of 16-bit samples."""
    if header.interlace:
        raise DecodeError("interlaced 16-bit images are not supported")
    width, height, colour = header.width, header.height, header.colour_type
    channels = PNG_CHANNELS[colour]
    row_length = width * channels * 2
    compressed = b"".join(payload for kind, payload in chunks if kind == b"IDAT")
    if not compressed:
        raise DecodeError("no image data")
    raw = inflate_exactly(compressed, height * (row_length + 1))
    samples = unfilter_rows(raw, height, row_length, channels * 2)

    plane_size = (width * channels, height)
    high = Image.frombytes("L", plane_size, samples[0::2])
    low = Image.frombytes("L", plane_size, samples[1::2])
    # Each sample v becomes round(v / 257); v / 257 never ends in .5, 257 being odd.
    eight = ImageMath.eval("(h * 256 + l + 128) / 257", h=high.convert("I"), l=low.convert("I"))
    mode = CHANNEL_MODES[channels]
    image = Image.frombytes(mode, (width, height), eight.convert("L").tobytes()).convert("RGBA")
    differs = Image.frombytes(mode, (width, height), ImageChops.difference(high, low).tobytes())
    unrepresentable = any_band_nonzero(differs)

    high_bands = Image.frombytes(mode, (width, height), high.tobytes()).split()
    low_bands = Image.frombytes(mode, (width, height), low.tobytes()).split()
    transparent = None
    if colour in (4, 6):
        transparent = ImageChops.darker(equal_mask(high_bands[-1], 0), equal_mask(low_bands[-1], 0))
    else:
        trns = next((payload for kind, payload in chunks if kind == b"tRNS"), None)
        if trns is not None:
            transparent = key_colour_mask(high_bands, low_bands, trns, channels)
            if transparent is not None:
                image.putalpha(ImageChops.invert(transparent))
    if transparent is not None:
        # A fully transparent pixel shows nothing, whatever its colour samples hold.
        unrepresentable = ImageChops.darker(unrepresentable, ImageChops.invert(transparent))
    return DecodedImage(width, height, image.tobytes(), unrepresentable)
