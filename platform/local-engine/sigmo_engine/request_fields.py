"""The fields of a conversion request and the data URLs of its answer."""

import binascii

from .errors import RequestError

# Read at call time, so tests may lower it.
MAX_FILENAME = 1024


def decode_base64(text):
    """Strict standard Base64: alphabet, padding, and the canonical form of the decoded bytes."""
    try:
        encoded = text.encode("ascii")
        data = binascii.a2b_base64(encoded, strict_mode=True)
    except (UnicodeEncodeError, binascii.Error) as error:
        raise RequestError(400, "png_base64 is not valid Base64") from error
    if binascii.b2a_base64(data, newline=False) != encoded:
        raise RequestError(400, "png_base64 is not valid Base64")
    return data


def vectorize_fields(request):
    png_base64 = request.get("png_base64")
    filename = request.get("filename")
    if png_base64 is None:
        raise RequestError(400, "png_base64 is required")
    if not isinstance(png_base64, str):
        raise RequestError(400, "png_base64 must be a string")
    if filename is None:
        raise RequestError(400, "filename is required")
    if not isinstance(filename, str):
        raise RequestError(400, "filename must be a string")
    if len(filename) > MAX_FILENAME:
        raise RequestError(400, f"filename is longer than {MAX_FILENAME} characters")
    return png_base64, filename


def data_url(media_type, data):
    return f"data:{media_type};base64," + binascii.b2a_base64(data, newline=False).decode("ascii")
