"""Checks that the Windows headers declare nothing the header contract does not assert.

Every macro, function, type, enumerator and object the headers add to what <stdint.h> and
<uchar.h> bring must be named in the contract test; include guards and the opaque handle structs
are the only exceptions. Run by ctest as win32_headers_declare_only_the_contract.
usage: check_header_subset.py <compiler> <include dir> <contract test source>
"""

import os
import re
import subprocess
import sys
import tempfile

HEADERS = ["windows.h", "dwmapi.h", "shellscalingapi.h", "shlobj.h", "objbase.h"]
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


def compile_c(compiler, include_dir, source_text, *flags):
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "probe.c")
        with open(source, "w", encoding="utf-8") as out:
            out.write(source_text)
        aux = os.path.join(scratch, "aux.txt")
        command = [compiler, "-std=c11", "-I", include_dir, *flags, source]
        command = [part.replace("AUX", aux) for part in command]
        output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
        aux_text = open(aux, encoding="utf-8").read() if os.path.exists(aux) else ""
        return output, aux_text


def macro_names(dump):
    return {line.split()[1].split("(")[0] for line in dump.splitlines() if line.startswith("#define")}


def own_text(preprocessed, include_dir):
    """The preprocessed lines that come from the layer's own headers."""
    keep, lines = False, []
    for line in preprocessed.splitlines():
        marker = re.match(r'# \d+ "([^"]+)"', line)
        if marker:
            keep = os.path.dirname(os.path.abspath(marker.group(1))) == include_dir
        elif keep:
            lines.append(line)
    return "\n".join(lines)


def declared_names(text):
    """Typedef names, enumerators and extern objects of C declarations."""
    text = " ".join(text.split())
    names = set()
    for enumerators in re.findall(r"enum \w+ \{([^}]*)\}", text):
        names.update(part.split("=")[0].strip() for part in enumerators.split(","))
    # Struct and enum bodies hold members, not declarations of their own.
    text = re.sub(r"\{[^{}]*\}", " ", text)
    for statement in (part.strip() for part in text.split(";")):
        if statement.startswith("typedef"):
            pointer_to_function = re.search(r"\(\s*\*\s*(\w+)\s*\)", statement)
            if pointer_to_function:
                names.add(pointer_to_function.group(1))
            else:
                names.update(IDENTIFIER.findall(part)[-1] for part in statement.split(","))
        elif statement.startswith("extern const"):
            names.add(IDENTIFIER.findall(statement)[-1])
    return names


def main():
    compiler, include_dir, contract = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    headers = "".join(f"#include <{name}>\n" for name in HEADERS)
    baseline = "#include <stdint.h>\n#include <uchar.h>\n"

    macros = macro_names(compile_c(compiler, include_dir, headers, "-E", "-dM")[0])
    macros -= macro_names(compile_c(compiler, include_dir, baseline, "-E", "-dM")[0])
    macros = {name for name in macros if not re.fullmatch(r"SIGMO_WIN32_\w+_H", name)}

    aux = compile_c(compiler, include_dir, headers, "-fsyntax-only", "-aux-info", "AUX")[1]
    functions = {
        re.search(r"(\w+) \(", line.split("*/", 1)[1]).group(1)
        for line in aux.splitlines()
        if line.startswith(f"/* {include_dir}/")
    }

    preprocessed = compile_c(compiler, include_dir, headers, "-E")[0]
    others = declared_names(own_text(preprocessed, include_dir))

    asserted = set(IDENTIFIER.findall(open(contract, encoding="utf-8").read()))
    declared = macros | functions | others
    missing = sorted(declared - asserted)
    if missing:
        print("declared by the headers but not asserted by the contract:", ", ".join(missing))
        return 1
    print(f"{len(declared)} declarations, all asserted by the contract")
    return 0


if __name__ == "__main__":
    sys.exit(main())
