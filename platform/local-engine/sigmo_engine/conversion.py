"""One conversion: PNG bytes to SVG text, PDF bytes and the verdict."""

from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

from .decoding import check_image_size, decode_png, read_png_header
from .errors import DecodeError, RequestError
from .rectangles import find_rectangles
from .renderers import render_pdf
from .svg import write_svg
from .verdict import judge

Conversion = namedtuple("Conversion", "width height svg pdf exact_match")


def convert_png(png):
    """PNG bytes to SVG text, PDF bytes and the verdict; raises RequestError for bad input."""
    header = read_png_header(png)
    check_image_size(header)
    try:
        decoded = decode_png(png, header)
    except DecodeError as error:
        raise RequestError(422, f"PNG could not be decoded: {error}") from error
    rectangles = find_rectangles(decoded.width, decoded.height, decoded.pixels)
    # The verdict and the PDF read the emitted text, never the rectangles in memory. Each reads
    # it on its own thread: the renderer's native work runs in parallel.
    svg = write_svg(decoded.width, decoded.height, rectangles)
    with ThreadPoolExecutor(max_workers=1, thread_name_prefix="pdf") as pool:
        pdf = pool.submit(render_pdf, svg)
        exact_match = judge(decoded, svg)
    return Conversion(decoded.width, decoded.height, svg, pdf.result(), exact_match)
