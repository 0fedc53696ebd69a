#!/usr/bin/env python3
"""Fails when two sources of one library define the same file-local name.

A library's sources are compiled a few at a time as one combined unit, and
the batches regroup when a file is added or the batch size changes. Two
file-local names of one spelling (in an anonymous namespace, `static`, or a
namespace-scope `const`/`constexpr` variable) then meet in one unit: a
variable or type is defined twice and the build breaks, and a function
becomes an overload that a call may pick silently. So every such name must
be distinct across the whole library, whatever the batches are now.

Usage: check_file_local_names.py LIBRARY STAMP SOURCE...
Writes STAMP when the sources pass. The scanner reads declarations at
namespace scope only; function bodies, classes and initialisers are skipped.
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def strip(text):
    """The text without comments, literals and preprocessor lines (each
    literal becomes an empty one, so the tokens around it stay)."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A directive runs to the end of its line, with continuations.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if c == "/" and text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if c == "/" and text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():
                # A digit separator (1'000'000), not a character literal.
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append(c + c)
            continue
        out.append(c)
        if c == "\n":
            line_start = True
        elif not c.isspace():
            line_start = False
        i += 1
    return "".join(out)


TOKEN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*|::|\d[\w.']*|\S")


def tokens(text):
    return TOKEN.findall(strip(text))


def skip_group(toks, i):
    """Index after the bracket group that opens at toks[i]."""
    pairs = {"{": "}", "(": ")", "[": "]"}
    close = pairs[toks[i]]
    opened = toks[i]
    depth = 0
    while i < len(toks):
        if toks[i] == opened:
            depth += 1
        elif toks[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def skip_angles(toks, i):
    """Index after the template argument list that opens at toks[i]."""
    depth = 0
    while i < len(toks):
        t = toks[i]
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif t in "({[":
            i = skip_group(toks, i)
            continue
        elif t in ";{":
            return i
        i += 1
    return i


KEYWORDS = {
    "const", "constexpr", "static", "inline", "extern", "volatile", "thread_local", "mutable", "unsigned",
    "signed", "operator", "noexcept", "override", "final", "auto", "decltype", "typename", "template",
    "struct", "class", "enum", "union", "using", "typedef", "namespace", "return", "consteval", "constinit",
}


def declared_names(decl):
    """The names a namespace-scope declaration introduces (with whether it
    is a function), or nothing for what declares no new unqualified name."""
    if not decl:
        return []
    if decl[0] == "template":
        i = skip_angles(decl, 1)
        return declared_names(decl[i:])
    if decl[0] in ("static_assert", "friend", "namespace") or decl[0] == "extern" and decl[1:2] == ['""']:
        return []
    if decl[0] == "using":
        if len(decl) > 2 and decl[2] == "=":
            return [(decl[1], False)]
        return []
    head = [t for t in decl if t not in ("const", "constexpr", "static", "inline", "alignas")]
    if head and head[0] in ("struct", "class", "union", "enum"):
        j = 1
        if head[j:j + 1] in (["class"], ["struct"]):
            j += 1
        if j < len(head) and IDENT.fullmatch(head[j]) and (j + 1 >= len(head) or head[j + 1] in ("{", ":", "final")):
            if "{" in head:  # a definition, not a declaration of a variable of that type
                return [(head[j], False)]
    if decl[0] == "typedef":
        names = [t for t in decl if IDENT.fullmatch(t)]
        return [(names[-1], False)] if names else []
    # The declarator's name: the identifier just before the first of
    # ( = { [ ; , at the top level, unless qualified (a member defined
    # outside its class) or an operator.
    found = []
    i = 0
    while i < len(decl):
        t = decl[i]
        if t == "<" and i > 0 and IDENT.fullmatch(decl[i - 1]) and decl[i - 1] not in ("operator",):
            i = skip_angles(decl, i)
            continue
        if t in ("(", "=", "{", "[", ";", ","):
            name = decl[i - 1] if i > 0 else ""
            qualified = i > 1 and decl[i - 2] == "::"
            if IDENT.fullmatch(name) and name not in KEYWORDS and not qualified and "operator" not in decl[:i]:
                found.append((name, t == "("))
            if t != ",":
                break
            i += 1
            continue
        i += 1
    # Further declarators of one variable declaration: int a = 1, b = 2;
    if found and not found[0][1]:
        depth = 0
        for k, t in enumerate(decl):
            if t in "({[":
                depth += 1
            elif t in ")}]":
                depth -= 1
            elif t == "," and depth == 0 and k + 1 < len(decl) and IDENT.fullmatch(decl[k + 1]):
                rest = decl[k + 1:]
                if len(rest) > 1 and rest[1] in ("=", "{", "[", ";", ","):
                    found.append((rest[0], False))
    return found


def file_local_names(text):
    """The file-local names a source defines at namespace scope."""
    toks = tokens(text)
    names = []
    scopes = []  # for each open namespace: its name, "" when anonymous
    decl = []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t == "namespace" and not decl:
            j = i + 1
            while j < len(toks) and (IDENT.fullmatch(toks[j]) or toks[j] == "::"):
                j += 1
            if j < len(toks) and toks[j] == "{":
                scopes.append("".join(toks[i + 1:j]))
                i = j + 1
                continue
            # namespace alias = ...;
            end = toks.index(";", j) if ";" in toks[j:] else len(toks)
            i = end + 1
            continue
        if t == "extern" and toks[i + 1:i + 3] == ['""', "{"] and not decl:
            scopes.append(None)
            i += 3
            continue
        if t == "}" and not decl:
            if scopes:
                scopes.pop()
            i += 1
            continue
        if t == "{":
            # A body or an initialiser: a function's body ends the
            # declaration, an initialiser or a class body goes on to ";".
            i = skip_group(toks, i)
            is_function = ")" in decl or (decl and decl[-1] in ("const", "noexcept", "override", "final"))
            is_type = decl and decl[0] in ("struct", "class", "union", "enum") or decl[:1] == ["template"]
            decl.append("{")
            if is_function and not is_type and "=" not in decl[:-1]:
                emit(names, scopes, decl)
                decl = []
            continue
        if t in "([":
            j = skip_group(toks, i)
            decl.extend([t, ")" if t == "(" else "]"])
            i = j
            continue
        if t == ";":
            decl.append(";")
            emit(names, scopes, decl)
            decl = []
            i += 1
            continue
        decl.append(t)
        i += 1
    return names


def emit(names, scopes, decl):
    anonymous = "" in scopes
    # Anonymous namespaces inside one named namespace are one namespace in
    # a combined unit: the named path alone tells where a name lives.
    path = "::".join(s for s in scopes if s)
    for name, is_function in declared_names(decl):
        storage = decl[:decl.index(name)] if name in decl else decl
        if "extern" in storage or "inline" in storage and "static" not in storage:
            if not anonymous:
                continue
        local = anonymous or "static" in storage
        if not local and not is_function and ("const" in storage or "constexpr" in storage):
            local = True  # a const variable at namespace scope is internal
        if local:
            names.append(f"{path}::{name}" if path else name)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    library, stamp, sources = argv[1], argv[2], argv[3:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    where = {}
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in sorted(set(file_local_names(text))):
            where.setdefault(name, []).append(os.path.relpath(path, root))
    clashes = {n: p for n, p in where.items() if len(p) > 1}
    if clashes:
        print(f"{library}: file-local names defined in more than one source of the library "
              "(they meet when the sources are compiled as one unit; give each its own name "
              "or share one declaration):", file=sys.stderr)
        for name in sorted(clashes):
            print(f"  {name}: {', '.join(clashes[name])}", file=sys.stderr)
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
