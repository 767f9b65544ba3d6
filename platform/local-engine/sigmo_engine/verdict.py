"""The exact-match verdict: the emitted SVG rendered again and compared with the source as a display
stores pixels (8-bit premultiplied RGBA)."""

from PIL import Image, ImageChops, ImageMath

from .decoding import any_band_nonzero
from .renderers import RENDERER, render_premultiplied

REASON_16_BIT = "16-bit samples are not representable in 8 bits"
REASON_DIFFERENT = "rendered pixels differ from the source"
VERDICT_METHOD = f"rendered with {RENDERER.name}, compared as 8-bit premultiplied RGBA"

# cairo's premultiplication, p = int(c/255 * a/255 * 65535 + 0.5) >> 8, in integers: the double
# expression never lands on .5 (255 is odd), so it equals this exact form.
PREMULTIPLY = "((c * a * 257 + 127) / 255) >> 8"


def premultiply(width, height, pixels):
    """Straight 8-bit RGBA to premultiplied, with cairo's rounding."""
    image = Image.frombytes("RGBA", (width, height), pixels)
    alpha = image.getchannel("A")
    if alpha.getextrema()[0] == 255:
        return pixels
    alpha_i = alpha.convert("I")
    bands = [
        ImageMath.eval(PREMULTIPLY, c=band.convert("I"), a=alpha_i).convert("L")
        for band in image.split()[:3]
    ]
    return Image.merge("RGBA", bands + [alpha]).tobytes()


def judge(decoded, svg_text):
    """The exact-match verdict of the emitted SVG against the decoded source."""
    width, height = decoded.width, decoded.height
    source = premultiply(width, height, decoded.pixels)
    rendered_width, rendered_height, rendered = render_premultiplied(svg_text)
    if (rendered_width, rendered_height) != (width, height):
        raise RuntimeError(f"rendered {rendered_width} x {rendered_height}, not {width} x {height}")
    unrepresentable = decoded.unrepresentable
    if unrepresentable is not None and unrepresentable.getextrema()[1] == 0:
        unrepresentable = None
    if source == rendered and unrepresentable is None:
        return verdict(width * height, 0, None, None)

    size = (width, height)
    differs = ImageChops.difference(
        Image.frombytes("RGBA", size, source), Image.frombytes("RGBA", size, rendered)
    )
    mask = any_band_nonzero(differs)
    if unrepresentable is not None:
        mask = ImageChops.lighter(mask, unrepresentable)
    mismatched = mask.histogram()[255]
    first = mask.tobytes().find(b"\xff")
    # Both colours as compared: 8-bit premultiplied.
    first_mismatch = {
        "x": first % width,
        "y": first // width,
        "source": list(source[4 * first : 4 * first + 4]),
        "rendered": list(rendered[4 * first : 4 * first + 4]),
    }
    reason = REASON_16_BIT if unrepresentable is not None else REASON_DIFFERENT
    return verdict(width * height, mismatched, first_mismatch, reason)


def verdict(compared, mismatched, first_mismatch, reason):
    return {
        "passed": mismatched == 0,
        "method": VERDICT_METHOD,
        "compared_pixels": compared,
        "mismatched_pixels": mismatched,
        "first_mismatch": first_mismatch,
        "reason": reason,
    }
