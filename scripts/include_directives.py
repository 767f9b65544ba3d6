"""The include directives of a C or C++ source, read as the preprocessor reads them, so that no
spelling the compiler accepts slips past a checker: a UTF-8 byte-order mark at the start skipped,
lines joined at a backslash before the line's end (spaces between them too, which g++ joins with a
warning) before anything else is read, a comment taken for a space, string, character and raw
string literals skipped, a directive introduced by `#` or `%:` with or without spaces, and
`include`, `include_next` or `import`."""
import bisect
import dataclasses
import re

DIRECTIVE = re.compile(r"\s*(?:#|%:)\s*(include_next|include|import)(?![A-Za-z0-9_])\s*(.*)", re.S)
HEADER_NAME = re.compile(r'"([^"\n]+)"|<([^>\n]+)>')
INTERESTING = re.compile(r"[\n/\"']")
LINE_JOIN = re.compile(r"\\[ \t\f\v]*\r?\n")
BYTE_ORDER_MARK = "\ufeff"
# The extensions of C and C++ files; a header of another name is read once an include names it.
SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".h++", ".c", ".cc", ".cpp", ".cxx", ".c++", ".inc",
                   ".inl", ".ipp", ".tcc", ".tpp", ".txx", ".ixx", ".cppm", ".in"}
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


def read_source(path):
    """The text of the source at `path`, its line ends made "\\n"; bytes that are not UTF-8 read
    as U+FFFD."""
    return path.read_text(encoding="utf-8", errors="replace")


class JoinedLines:
    """`source` with its line joins taken out, and the physical line of each place in it."""

    def __init__(self, source):
        source = source.removeprefix(BYTE_ORDER_MARK)
        pieces, self.joins, kept, last = [], [], 0, 0
        for join in LINE_JOIN.finditer(source):
            pieces.append(source[last:join.start()])
            kept += join.start() - last
            self.joins.append(kept)  # the joined line goes on from here
            last = join.end()
        pieces.append(source[last:])
        self.text = "".join(pieces)
        self.line_ends = [end.start() for end in re.finditer("\n", self.text)]

    def line_at(self, index):
        return (1 + bisect.bisect_left(self.line_ends, index) +
                bisect.bisect_right(self.joins, index))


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
    joined = JoinedLines(source)
    source = joined.text
    pieces, start, index = [], 0, 0
    while index < len(source):
        found = INTERESTING.search(source, index)
        stop = found.start() if found else len(source)
        pieces.append(source[index:stop])
        index = stop
        if not found:
            break
        if source[index] == "\n":
            yield joined.line_at(start), "".join(pieces)
            pieces, index = [], index + 1
            start = index
        elif source.startswith("//", index):
            end = source.find("\n", index)
            pieces.append(" ")
            index = len(source) if end == -1 else end
        elif source.startswith("/*", index):
            end = source.find("*/", index + 2)
            pieces.append(" ")
            index = len(source) if end == -1 else end + 2
        elif source[index] in "\"'":
            end = literal_end(source, index)
            pieces.append(source[index:end].replace("\n", " "))
            index = end
        else:
            pieces.append(source[index])
            index += 1
    if pieces:
        yield joined.line_at(start), "".join(pieces)
