"""The include checkers over small planted trees: every spelling the preprocessor accepts of an
include that points up a layer is found, and the same spellings pointing down pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TREE_CHECKER = ROOT / "scripts" / "check-layers"
ENGINE_CHECKER = ROOT / "platform" / "cef" / "tests" / "check_layers.py"

# Each names a header the way an include may spell it; {low} and {high} are replaced by the
# header of the lower and the higher layer, {up} by a relative path from the including file's
# folder to the tree's top. A backslash before the line's end joins the lines even with spaces
# between them (g++ warns, and joins).
SPELLINGS = [
    '#include "{high}"',
    "#include <{high}>",
    '#include"{high}"',
    "#include<{high}>",
    '  #  include\t"{high}"',
    '%:include "{high}"',
    '#/* a comment */include "{high}"',
    '#include /* a comment */ "{high}"',
    '/* a comment */ #include "{high}"',
    '#inc\\\nlude "{high}"',
    '#include \\\n"{high}"',
    '#include \\  \n"{high}"',
    '#inc\\\t\f\v\nlude "{high}"',
    '/\\\n* a comment */ #include "{high}"',
    '/* a comment *\\\n/ #include "{high}"',
    '/\\ \n* a comment *\\ \n/ #include "{high}"',
    '#include_next <{high}>',
    '#import "{high}"',
    '#include "{up}{high_file}"',
    '#include "{up}{low_folder}/../../{high_file}"',
]
# Those that name the header alone.
NAMED_SPELLINGS = [template for template in SPELLINGS if "{up}" not in template]

# Never an include, whatever they hold.
NOT_INCLUDES = [
    '// #include "{high}"',
    '/* #include "{high}" */',
    '/*\n#include "{high}"\n*/',
    '/\\\n*\n#include "{high}"\n*/',
    '// a comment \\\n#include "{high}"',
    '// a comment \\  \n#include "{high}"',
    'const char* text = "#include \\"{high}\\"";',
    'const char* raw = R"x(\n#include "{high}"\n)x";',
]


def run(checker, tree):
    return subprocess.run([sys.executable, str(checker), str(tree)], capture_output=True,
                          text=True, timeout=60)


class Tree:
    """A planted tree: lib and runtime, each with a header in its include/ folder and a source."""

    def __init__(self, folder):
        self.top = pathlib.Path(folder)
        self.write("lib/include/lib/low.h", "#pragma once\n")
        self.write("runtime/include/runtime/high.h", "#pragma once\n")

    def write(self, relative, text):
        path = self.top / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def findings_of(result):
    """Each finding a checker printed, without its explanation."""
    return sorted(line.split("  (")[0] for line in result.stdout.splitlines() if "  (" in line)


def tree_line(template, upward):
    # The including file sits in <layer>/src, two folders below the top.
    names = {"high": "runtime/high.h", "high_file": "runtime/include/runtime/high.h",
             "low_folder": "lib/include"} if upward else {
        "high": "lib/low.h", "high_file": "lib/include/lib/low.h", "low_folder": "runtime/include"}
    return template.format(up="../../", **names)


def planted(top, folder, lines):
    """One planted source per line in `folder` of the tree `top`, each with the line as its
    second; their names, in order."""
    names = []
    for number, line in enumerate(lines):
        path = pathlib.Path(top) / folder / f"planted_{number}.cpp"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f"int before;\n{line}\nint after;\n", encoding="utf-8")
        names.append(f"{folder}/planted_{number}.cpp")
    return names


class TreeChecker(unittest.TestCase):
    def check(self, layer, lines):
        with tempfile.TemporaryDirectory() as folder:
            tree = Tree(folder)
            names = planted(tree.top, f"{layer}/src", lines)
            return run(TREE_CHECKER, tree.top), names

    def test_every_spelling_of_an_upward_include_is_found(self):
        lines = [tree_line(template, upward=True) for template in SPELLINGS]
        result, names = self.check("lib", lines)
        self.assertEqual(result.returncode, 1, result.stderr)
        for line, name in zip(lines, names):
            with self.subTest(line=line):
                self.assertIn(f"{name}:2: ", result.stdout)
        self.assertEqual(result.stdout.count("(lib includes runtime: "), len(lines), result.stdout)

    def test_every_spelling_of_a_downward_include_passes(self):
        result, _ = self.check("runtime", [tree_line(t, upward=False) for t in SPELLINGS])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_text_that_is_no_include_is_not_read_as_one(self):
        result, _ = self.check("lib", [tree_line(t, upward=True) for t in NOT_INCLUDES])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_an_include_the_checker_cannot_follow_is_a_finding(self):
        result, names = self.check("lib", ['#define HEADER "lib/low.h"\n#include HEADER'])
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"{names[0]}:3: #include HEADER  (an include the checker cannot follow",
                      result.stdout)

    def test_a_byte_order_mark_hides_no_include_on_the_first_line(self):
        with tempfile.TemporaryDirectory() as folder:
            tree = Tree(folder)
            tree.write("lib/src/marked.cpp", '\ufeff#include "runtime/high.h"\n')
            result = run(TREE_CHECKER, tree.top)
        self.assertEqual(findings_of(result), ['lib/src/marked.cpp:1: #include "runtime/high.h"'],
                         result.stdout + result.stderr)

    def test_headers_of_every_name_are_read(self):
        # A file whose extension is not C or C++ is a header once an include names it: one that
        # nothing names (a fuzz seed, a script) is not read.
        with tempfile.TemporaryDirectory() as folder:
            tree = Tree(folder)
            upward = '#include "runtime/high.h"\n'
            tree.write("lib/include/lib/config", upward + '#include "lib/options"\n')
            tree.write("lib/include/lib/options", upward)
            tree.write("lib/include/lib/table.tpp", upward)
            tree.write("lib/include/lib/colours.def", upward)
            tree.write("lib/src/private/settings", upward)
            tree.write("lib/src/uses.cpp", '#include "lib/config"\n#include <lib/table.tpp>\n'
                                           '#include "lib/colours.def"\n')
            tree.write("lib/tools/tool.cpp", '#include "private/settings"\n')
            tree.write("lib/fuzz/corpus/seed", upward)
            tree.write("lib/fuzz/corpus/seed.json", upward)
            tree.write("scripts/run", "#!/bin/sh\n")
            result = run(TREE_CHECKER, tree.top)
        self.assertEqual(findings_of(result), [
            'lib/include/lib/colours.def:1: #include "runtime/high.h"',
            'lib/include/lib/config:1: #include "runtime/high.h"',
            'lib/include/lib/options:1: #include "runtime/high.h"',
            'lib/include/lib/table.tpp:1: #include "runtime/high.h"',
            'lib/src/private/settings:1: #include "runtime/high.h"',
        ], result.stdout + result.stderr)
        self.assertNotIn("not in a layer folder", result.stdout)

    def test_a_relative_path_that_leaves_the_tree_or_names_no_file_is_not_the_trees(self):
        result, _ = self.check("lib", ['#include "../../../outside.h"',
                                       '#include "../missing/../../runtime/include/runtime/high.h"'])
        self.assertEqual(result.returncode, 0, result.stdout)


def targets_for(template, from_a_root, from_the_folder):
    """Names found under an include folder, and, for the quoted form alone, names found beside the
    including file."""
    return from_a_root + (from_the_folder if '"{high}"' in template else [])


class EngineChecker(unittest.TestCase):
    """The engine's own layers inside platform/cef/src, and test control's headers beside them."""

    def check(self, layer, lines):
        with tempfile.TemporaryDirectory() as folder:
            top = pathlib.Path(folder)
            for relative in ["src/core/engine.h", "src/content/backend.h",
                             "include/cef_sim/control.h"]:
                (top / relative).parent.mkdir(parents=True, exist_ok=True)
                (top / relative).write_text("#pragma once\n")
            names = planted(top, f"src/{layer}", lines)
            return run(ENGINE_CHECKER, top / "src"), [name[len("src/"):] for name in names]

    def test_every_spelling_of_an_upward_include_is_found(self):
        lines = [template.format(high=target) for template in NAMED_SPELLINGS
                 for target in targets_for(template,
                                           ["content/backend.h", "core/../content/backend.h",
                                            "cef_sim/control.h"],
                                           ["../content/backend.h", "../core/../content/backend.h",
                                            "../../include/cef_sim/control.h"])]
        result, names = self.check("core", lines)
        self.assertEqual(result.returncode, 1, result.stderr)
        for line, name in zip(lines, names):
            with self.subTest(line=line):
                self.assertIn(f"{name}:2: ", result.stdout)
        self.assertNotIn("cannot follow", result.stdout)

    def test_downward_includes_pass(self):
        lines = [template.format(high=target) for template in NAMED_SPELLINGS
                 for target in targets_for(template, ["core/engine.h"], ["../core/engine.h"])]
        result, _ = self.check("content", lines)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_marked_files_and_headers_of_every_kind_are_read(self):
        upward = '#include "content/backend.h"'
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder) / "src"
            for relative, text in [("content/backend.h", "#pragma once\n"),
                                   ("core/marked.cpp", "\ufeff" + upward),
                                   ("core/config", upward),
                                   ("core/table.tpp", upward),
                                   ("core/colours.def", upward),
                                   ("core/uses.cpp",
                                    '#include "core/config"\n#include "core/colours.def"\n'),
                                   ("core/fuzz_seed", upward)]:
                (src / relative).parent.mkdir(parents=True, exist_ok=True)
                (src / relative).write_text(text + "\n", encoding="utf-8")
            result = run(ENGINE_CHECKER, src)
        self.assertEqual(sorted(result.stdout.splitlines()[:-1]), [
            f"core/colours.def:1: {upward}", f"core/config:1: {upward}", f"core/marked.cpp:1: {upward}",
            f"core/table.tpp:1: {upward}"], result.stdout + result.stderr)

    def test_control_alone_may_include_test_control(self):
        result, _ = self.check("control", ['#include "cef_sim/control.h"'])
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
