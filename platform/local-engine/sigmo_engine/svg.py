"""The SVG text of the rectangles."""


def write_svg(width, height, rectangles):
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">'
    ]
    for x, y, run, rows, (r, g, b, a) in rectangles:
        # Full precision: cairo turns the opacity back into alpha, and four decimals are not enough.
        opacity = f' fill-opacity="{a / 255!r}"' if a < 255 else ""
        parts.append(
            f'<rect x="{x}" y="{y}" width="{run}" height="{rows}" '
            f'fill="#{r:02x}{g:02x}{b:02x}"{opacity}/>'
        )
    parts.append("</svg>")
    return "\n".join(parts) + "\n"
