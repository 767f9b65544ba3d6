"""The image cut into rectangles of one colour, the SVG's elements."""

from itertools import groupby

from .errors import RequestError

# Read at call time, so tests may lower it.
MAX_RECTS = 100000


def find_rectangles(width, height, pixels):
    """Rows cut into runs of equal RGBA; a run matching one that ended in the row above (same x,
    width and colour) extends it downward. Fully transparent runs are left out.

    Returns [x, y, width, height, rgba bytes] lists; counts on past MAX_RECTS without keeping them,
    so the error can name the total while memory stays bounded.
    """
    rectangles = []
    count = 0
    row_bytes = width * 4
    view = memoryview(pixels)
    open_above = {}
    for y in range(height):
        row = pixels[y * row_bytes : (y + 1) * row_bytes]
        open_here = {}
        x = 0
        for _, run in groupby(view[y * row_bytes : (y + 1) * row_bytes].cast("I")):
            length = sum(1 for _ in run)
            colour = row[4 * x : 4 * x + 4]
            if colour[3]:
                key = (x, length, colour)
                rectangle = open_above.get(key)
                if rectangle is not None:
                    rectangle[3] += 1
                else:
                    count += 1
                    rectangle = [x, y, length, 1, colour]
                    if count <= MAX_RECTS:
                        rectangles.append(rectangle)
                open_here[key] = rectangle
            x += length
        open_above = open_here
    if count > MAX_RECTS:
        raise RequestError(
            422, f"image too complex for vector output: {count} rectangles (limit {MAX_RECTS})"
        )
    return rectangles
