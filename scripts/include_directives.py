"""The include directives of a C or C++ source, read as the preprocessor reads them, so that no
spelling the compiler accepts slips past a checker: lines joined at a backslash-newline, a comment
taken for a space, string, character and raw string literals skipped, a directive introduced by `#`
or `%:` with or without spaces, and `include`, `include_next` or `import`."""
import dataclasses
import re

DIRECTIVE = re.compile(r"\s*(?:#|%:)\s*(include_next|include|import)(?![A-Za-z0-9_])\s*(.*)", re.S)
HEADER_NAME = re.compile(r'"([^"\n]+)"|<([^>\n]+)>')
INTERESTING = re.compile(r"[\\\n/\"']")
RAW_PREFIXES = ("R", "u8R", "uR", "UR", "LR")
CHARACTER_PREFIXES = ("u8", "u", "U", "L")
TOKEN_CHARACTER = re.compile(r"[A-Za-z0-9_.']")


@dataclasses.dataclass
class Include:
    line: int          # the line the directive starts on
    text: str          # the directive, comments and joins taken out
    name: str | None   # the header named; None when a macro names it
    quoted: bool


def include_directives(source):
    """Every include directive of `source`, in order."""
    for line, text in logical_lines(source):
        directive = DIRECTIVE.match(text)
        if not directive:
            continue
        header = HEADER_NAME.match(directive.group(2))
        name = (header.group(1) or header.group(2)) if header else None
        yield Include(line, text.strip(), name, bool(header and header.group(1)))


def token_before(source, index):
    """The run of identifier, number and separator characters that ends at `index`."""
    start = index
    while start > 0 and TOKEN_CHARACTER.match(source[start - 1]):
        start -= 1
    return source[start:index]


def literal_end(source, index):
    """Where the literal that begins at `index` ends, one past its closing quote; a literal the
    line ends first ends there, as the compiler reads it."""
    quote = source[index]
    if quote == '"' and token_before(source, index).endswith(RAW_PREFIXES):
        opening = source.find("(", index)
        if opening != -1:
            closing = source.find(")" + source[index + 1:opening] + '"', opening)
            if closing != -1:
                return closing + opening - index + 1
    if quote == "'":
        before = token_before(source, index)
        if before and before[0].isdigit() or (before.startswith(".") and before[1:2].isdigit()):
            return index + 1  # a digit separator
    position = index + 1
    while position < len(source) and source[position] not in (quote, "\n"):
        position += 2 if source[position] == "\\" else 1
    if position < len(source) and source[position] == quote:
        return position + 1
    return min(position, len(source))


def logical_lines(source):
    """(first physical line, text) of each logical line, comments replaced by a space and
    literals kept whole."""
    pieces, start, line, index = [], 1, 1, 0
    while index < len(source):
        found = INTERESTING.search(source, index)
        stop = found.start() if found else len(source)
        pieces.append(source[index:stop])
        index = stop
        if not found:
            break
        if source.startswith("\\\n", index) or source.startswith("\\\r\n", index):
            index = source.index("\n", index) + 1
            line += 1
        elif source[index] == "\n":
            yield start, "".join(pieces)
            pieces, line, index = [], line + 1, index + 1
            start = line
        elif source.startswith("//", index):
            end = index
            while True:  # a line comment goes on past a backslash-newline
                end = source.find("\n", end)
                if end == -1 or source[end - 1] != "\\":
                    break
                line += 1
                end += 1
            pieces.append(" ")
            index = len(source) if end == -1 else end
        elif source.startswith("/*", index):
            end = source.find("*/", index + 2)
            end = len(source) if end == -1 else end + 2
            line += source.count("\n", index, end)
            pieces.append(" ")
            index = end
        elif source[index] in "\"'":
            end = literal_end(source, index)
            line += source.count("\n", index, end)
            pieces.append(source[index:end].replace("\n", " "))
            index = end
        else:
            pieces.append(source[index])
            index += 1
    if pieces:
        yield start, "".join(pieces)
