#!/usr/bin/env python3
"""Lists the functions of the program longer than a limit (150 lines).

Usage: check_function_length.py ROOT [--limit N] [--all]

A function's length is the lines from the first of its header (its template
line, if any) to its closing brace, both counted, as pmccabe counts them; lambdas and local classes count towards the function around
them. Only the program's own folders are read (not tests/ or bench/). The
sources are read as tokens: comments, strings and character literals hide
their braces, and of an #if's branches only the first is read (both branches
of the program's #if open and close the same braces). Exit code 0 when nothing is
listed.
"""
import os
import re
import sys

FOLDERS = ["foundation", "picture", "model", "fitting", "document", "views", "dialogs", "app",
           "framework", "qtbackend", "resources", "seams", "tools"]
EXTENSIONS = (".cpp", ".cc", ".h", ".hpp", ".inl")
LIMIT = 150

# "path:name" of functions being split on other branches: the list is
# emptied once they are in.
TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<string>"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<word>[A-Za-z_~][A-Za-z_0-9]*(?:\s*::\s*~?[A-Za-z_][A-Za-z_0-9]*)*)
  | (?P<number>[0-9][0-9A-Za-z_.']*)
  | (?P<newline>\n)
  | (?P<punct>[{}();=:,<>\[\]])
  | (?P<other>\S)
""", re.S | re.X)


def strip_preprocessor(text):
    """The text with directive lines blanked and every #if's second and later
    branches blanked too (line breaks kept, so lines keep their numbers)."""
    out = []
    depth = 0  # open #if's
    skip_from = None  # depth whose later branch is being skipped
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        joined = [line]
        while joined[-1].endswith("\\") and i + 1 < len(lines):
            i += 1
            joined.append(lines[i])
        stripped = joined[0].lstrip()
        if stripped.startswith("#"):
            directive = stripped[1:].strip().split(None, 1)[0] if stripped[1:].strip() else ""
            if directive.startswith("if"):
                depth += 1
            elif directive in ("elif", "else", "elifdef", "elifndef"):
                if skip_from is None:
                    skip_from = depth
            elif directive == "endif":
                if skip_from == depth:
                    skip_from = None
                depth -= 1
            out.extend([""] * len(joined))
        elif skip_from is not None:
            out.extend([""] * len(joined))
        else:
            out.extend(joined)
        i += 1
    return "\n".join(out)


def functions(text):
    """(name, first line, last line) of each function defined in text."""
    text = strip_preprocessor(text)
    line = 1
    # Scopes: "outer" (file, namespace, class), "function" (a function's
    # body), "member" (a member's braces in a constructor's initializers),
    # "data" (an initializer) and "body" (any braces within those).
    stack = []
    header = []  # tokens since the last ; { or } in an outer scope
    header_line = 1  # the line of its first token
    found = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group(kind)
        if kind in ("comment", "raw", "string", "char"):
            line += value.count("\n")
            continue
        if kind == "newline":
            line += 1
            continue
        outer = not stack or stack[-1][0] == "outer"
        if value == "{":
            if not outer:
                stack.append(("body", None, None))
                continue
            scope = kind_of(header)
            if scope == "function" and initializes_member(header):
                stack.append(("member", None, None))
                continue
            stack.append((scope, name_of(header), header_line if header else line))
            header = []
            continue
        if value == "}":
            if stack:
                scope, name, first = stack.pop()
                if scope == "function":
                    found.append((name, first, line))
                if scope == "member":
                    header.append("}")
                    continue
            if not stack or stack[-1][0] == "outer":
                header = []
            continue
        if outer:
            if value == ";" or (value == ":" and header in (["public"], ["private"], ["protected"])):
                header = []
            else:
                if not header:
                    header_line = line
                header.append(value)
    return found


def parameters_end(header):
    """The index after the first top-level parenthesis group."""
    depth = 0
    for k, t in enumerate(header):
        if t == "(":
            depth += 1
        elif t == ")":
            depth -= 1
            if depth == 0:
                return k + 1
    return len(header)


def initializes_member(header):
    """Whether a brace after a constructor's parameters opens a member's
    initializer (": a{1}, b{2} {") rather than the body."""
    rest = header[parameters_end(header):]
    return ":" in rest and bool(rest) and re.match(r"[A-Za-z_]", rest[-1]) is not None \
        and rest[-1] not in ("const", "noexcept", "override", "final", "mutable", "try")


NOT_NAMES = {"noexcept", "decltype", "alignas", "__attribute__", "requires", "sizeof", "alignof", "throw"}


def kind_of(header):
    """What a brace after these tokens opens: "outer" (a namespace, class or
    linkage block), "function" (a function's body) or "data" (an
    initializer)."""
    if "namespace" in header or (header[:1] == ["extern"] and ")" not in header):
        return "outer"
    if "(" not in header:
        keys = ("class", "struct", "union", "enum")
        return "outer" if any(t in keys for t in header) else "data"
    # An "=" before the parameters, outside template brackets and not part
    # of an operator's name, makes an initializer.
    angle = 0
    for k, t in enumerate(header[:header.index("(")]):
        if t == "<":
            angle += 1
        elif t == ">":
            angle = max(0, angle - 1)
        elif t == "=" and angle == 0 and not (k > 0 and (header[k - 1].endswith("operator") or header[k - 1] in "=!<>")):
            return "data"
    return "function"


def name_of(header):
    """The name of the function a header declares: the last word called at
    the top level before a constructor's initializers."""
    depth = 0
    name = "?"
    for k, t in enumerate(header):
        if t == "(":
            if depth == 0 and k > 0:
                word = header[k - 1]
                if word == "operator" or (k > 1 and header[k - 2].endswith("operator")):
                    name = (header[k - 2] if word != "operator" else word) + (word if word != "operator" else "()")
                elif re.match(r"[A-Za-z_~]", word) and word not in NOT_NAMES:
                    name = re.sub(r"\s+", "", word)
            depth += 1
        elif t == ")":
            depth -= 1
        elif t == ":" and depth == 0 and name != "?":
            break
    return name


def long_functions(root, limit):
    rows = []
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for f in sorted(filenames):
                if not f.endswith(EXTENSIONS):
                    continue
                path = os.path.join(dirpath, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                rel = os.path.relpath(path, root)
                for name, first, last in functions(text):
                    length = last - first + 1
                    rows.append((rel, name, first, length))
    return [r for r in rows if r[3] > limit], rows


def main(argv):
    limit = int(argv[argv.index("--limit") + 1]) if "--limit" in argv else LIMIT
    args = [a for k, a in enumerate(argv[1:], 1) if not a.startswith("--") and argv[k - 1] != "--limit"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    long, rows = long_functions(root, limit)
    if "--all" in argv:
        for rel, name, first, length in sorted(rows, key=lambda r: -r[3]):
            print(f"{length:5d} {rel}:{first} {name}")
        return 0
    faults = [f"{rel}:{first}: {name} is {length} lines (at most {limit})" for rel, name, first, length in long]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
