#!/usr/bin/env python3
"""Fails when two sources of one library define the same file-local name.

A library's sources are compiled a few at a time as one combined unit, and
the batches regroup when a file is added or the batch size changes. Two
file-local names of one spelling (in an anonymous namespace, `static`, or a
namespace-scope `const`/`constexpr` variable) then meet in one unit: a
variable or type is defined twice and the build breaks, and a function
becomes an overload that a call may pick silently. So every such name must
be distinct across the whole library, whatever the batches are now. The
same holds for the enumerators of a file-local unscoped enum, which live in
the enclosing namespace. A macro a source defines and leaves defined
reaches every later source of its unit, where it silently replaces any
token of that spelling: every source #undefs its macros by its end.
Likewise a using-directive at namespace scope reaches the later sources,
where a call may pick another function: none stands outside a function.
A file-local operator is an overload like any function of its name. And
a file-local function named like one a header of the library declares,
where only another source includes that header, meets that declaration
in one unit and may lose its calls to it.

Usage: check_file_local_names.py LIBRARY STAMP SOURCE...
Writes STAMP when the sources pass. The scanner reads declarations at
namespace scope only; function bodies, classes and initialisers are skipped
(an enum's body is read for its enumerators).
"""
import os
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def strip(text, directives=None):
    """The text without comments, literals and preprocessor lines (each
    literal becomes an empty one, so the tokens around it stay). The
    directives are appended to `directives` when it is given."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            # A directive runs to the end of its line, with continuations.
            start = i
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            if directives is not None:
                directives.append(text[start:i])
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


def skip_initialisers(toks, i):
    """Index of the body after a constructor's initialisers that start at
    toks[i]: each a member or base, maybe qualified or a template, with its
    value in parentheses or braces, and a comma between two."""
    while i < len(toks):
        while i < len(toks) and toks[i] not in ("(", "{", ";"):
            i = skip_angles(toks, i) if toks[i] == "<" else i + 1
        if i >= len(toks) or toks[i] == ";":
            return i
        i = skip_group(toks, i)
        if toks[i:i + 1] != [","]:
            return i
        i += 1
    return i


KEYWORDS = {
    "const", "constexpr", "static", "inline", "extern", "volatile", "thread_local", "mutable", "unsigned",
    "signed", "operator", "noexcept", "override", "final", "auto", "decltype", "typename", "template",
    "struct", "class", "enum", "union", "using", "typedef", "namespace", "return", "consteval", "constinit",
}


SPECIFIERS = ("const", "constexpr", "static", "inline", "extern", "consteval", "constinit", "thread_local")


def after_template_heads(decl):
    """The declaration without its leading template heads (a template, its
    explicit specialisations and members of templates)."""
    i = 0
    while decl[i:i + 1] == ["template"]:
        i = skip_angles(decl, i + 1) if decl[i + 1:i + 2] == ["<"] else i + 1
    return decl[i:]


def defines_type(decl):
    """Whether the declaration so far opens a class, struct, union or enum
    body (not a function that returns one: `struct tm ToTm(...) {`)."""
    head = [t for t in after_template_heads(decl) if t not in SPECIFIERS]
    if not head or head[0] not in ("struct", "class", "union", "enum"):
        return False
    j = 1
    if head[0] == "enum" and head[1:2] in (["class"], ["struct"]):
        j += 1
    if j < len(head) and IDENT.fullmatch(head[j]):
        j += 1
    return j >= len(head) or head[j] in ("{", ":", "final", "<")


def unscoped_enum(decl):
    """Whether the declaration so far opens the body of an unscoped enum."""
    head = [t for t in after_template_heads(decl) if t not in SPECIFIERS]
    return head[:1] == ["enum"] and head[1:2] not in (["class"], ["struct"]) and defines_type(decl)


def enumerators(body):
    """The names an enum body (its tokens between the braces) declares."""
    names = []
    depth = 0
    expect = True
    for t in body:
        if t in "({[":
            depth += 1
        elif t in ")}]":
            depth -= 1
        elif depth == 0 and t == ",":
            expect = True
        elif expect and depth == 0:
            if IDENT.fullmatch(t):
                names.append(t)
            expect = False
    return names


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
    head = [t for t in decl if t not in ("const", "constexpr", "static", "inline")]
    if head and head[0] in ("struct", "class", "union", "enum"):
        j = 1
        if head[j:j + 1] in (["class"], ["struct"]):
            j += 1
        if j < len(head) and IDENT.fullmatch(head[j]) and (j + 1 >= len(head) or head[j + 1] in ("{", ":", "final")):
            if "{" in head:  # a definition, not a declaration of a variable of that type
                return [(head[j], False)]
        if "{" in head and defines_type(head):
            # A type without a name (enum : int { ... };): a variable of it
            # may follow its body.
            after = head[head.index("{") + 1:]
            return [(after[0], False)] if after and IDENT.fullmatch(after[0]) else []
    if decl[0] == "typedef":
        names = [t for t in decl if IDENT.fullmatch(t)]
        return [(names[-1], False)] if names else []
    # An operator's name is its symbol: a file-local operator is an
    # overload like any function (operator<<, operator==, operator""_x).
    top = decl[:decl.index("(")] if "(" in decl else decl
    if "operator" in top:
        k = top.index("operator")
        if k > 0 and top[k - 1] == "::" or "=" in top[:k]:
            return []
        return [("operator" + "".join(top[k + 1:]), True)]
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


def file_local_names(text, usings=None, exported=None, functions=None):
    """The file-local names a source defines at namespace scope. The
    using-directives at namespace scope ("using namespace pv") go to
    `usings`, the functions declared there that are not file-local (as a
    header declares them) to `exported`, and the file-local functions to
    `functions`, each when given."""
    toks = tokens(text)
    names = []
    scopes = []  # for each open namespace: its name, "" when anonymous
    decl = []
    extra = []  # the enumerators of an enum the declaration defines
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
        if t == "[" and toks[i + 1:i + 2] == ["["] or t == "alignas" and toks[i + 1:i + 2] == ["("]:
            # An attribute or an alignment: it names nothing.
            i = skip_group(toks, i + (t == "alignas"))
            continue
        if t == ":" and ")" in decl and "=" not in decl and not defines_type(decl):
            # A constructor's initialisers, braced ones too, before its body.
            i = skip_initialisers(toks, i + 1)
            continue
        if t == "{":
            # A body or an initialiser: a function's body ends the
            # declaration, an initialiser or a class body goes on to ";".
            j = skip_group(toks, i)
            if unscoped_enum(decl):
                extra.extend(enumerators(toks[i + 1:j - 1]))
            i = j
            # (A body with nothing before it, as after a constructor's
            # initialisers, ends there too.)
            is_function = not decl or ")" in decl or decl[-1] in ("const", "noexcept", "override", "final")
            is_type = defines_type(decl)
            decl.append("{")
            if is_function and not is_type and "=" not in decl[:-1]:
                if exported is not None:
                    exported.extend(exported_functions(scopes, decl))
                emit(names, scopes, decl, functions=functions)
                decl = []
            continue
        if t in "([":
            j = skip_group(toks, i)
            decl.extend([t, ")" if t == "(" else "]"])
            i = j
            continue
        if t == ";":
            decl.append(";")
            if usings is not None and decl[:2] == ["using", "namespace"]:
                usings.append("using namespace " + "".join(decl[2:-1]))
            if exported is not None:
                exported.extend(exported_functions(scopes, decl))
            emit(names, scopes, decl, extra, functions)
            decl = []
            extra = []
            i += 1
            continue
        decl.append(t)
        i += 1
    return names


def emit(names, scopes, decl, enumerator_names=(), functions=None):
    anonymous = "" in scopes
    # Anonymous namespaces inside one named namespace are one namespace in
    # a combined unit: the named path alone tells where a name lives.
    path = "::".join(s for s in scopes if s)
    found = declared_names(decl)
    if anonymous:
        # An unscoped enum's enumerators live beside the enum.
        found += [(name, False) for name in enumerator_names]
    for name, is_function in found:
        storage = decl[:decl.index(name)] if name in decl else decl
        if "extern" in storage or "inline" in storage and "static" not in storage:
            if not anonymous:
                continue
        local = anonymous or "static" in storage
        if not local and not is_function and ("const" in storage or "constexpr" in storage):
            local = True  # a const variable at namespace scope is internal
        if local:
            names.append(f"{path}::{name}" if path else name)
            if is_function and functions is not None:
                functions.append(names[-1])


def exported_functions(scopes, decl):
    """The functions a namespace-scope declaration declares for every
    source (not static, outside an anonymous namespace), by their path."""
    if "" in scopes:
        return []
    path = "::".join(s for s in scopes if s)
    out = []
    for name, is_function in declared_names(decl):
        storage = decl[:decl.index(name)] if name in decl else decl
        if is_function and "static" not in storage:
            out.append(f"{path}::{name}" if path else name)
    return out


INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def included_headers(path, root, cache):
    """The project's headers a file includes, itself included ones too
    (quoted includes found beside the file or under the root)."""
    seen = []
    todo = [path]
    while todo:
        current = todo.pop()
        if current not in cache:
            directives = []
            try:
                with open(current, encoding="utf-8", errors="replace") as f:
                    strip(f.read(), directives)
            except OSError:
                directives = []
            found = []
            for d in directives:
                m = INCLUDE.match(d)
                if not m:
                    continue
                for base in (os.path.dirname(current), root):
                    candidate = os.path.normpath(os.path.join(base, m.group(1)))
                    if os.path.isfile(candidate):
                        found.append(candidate)
                        break
            cache[current] = found
        for h in cache[current]:
            if h not in seen:
                seen.append(h)
                todo.append(h)
    return seen


def header_declarations(header, cache):
    """The functions a header declares for every source that includes it."""
    if header not in cache:
        exported = []
        with open(header, encoding="utf-8", errors="replace") as f:
            file_local_names(f.read(), exported=exported)
        cache[header] = set(exported)
    return cache[header]


DIRECTIVE = re.compile(r"#\s*(define|undef)\s+([A-Za-z_][A-Za-z0-9_]*)")


def macros_left_defined(text):
    """The macros a source defines and has not undefined by its end."""
    directives = []
    strip(text, directives)
    defined = {}
    for d in directives:
        m = DIRECTIVE.match(d)
        if m and m.group(1) == "define":
            defined[m.group(2)] = True
        elif m:
            defined.pop(m.group(2), None)
    return sorted(defined)


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    library, stamp, sources = argv[1], argv[2], argv[3:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    where = {}
    left = []
    usings = []
    local_functions = {}
    includes = {}
    include_cache = {}
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        shown = os.path.relpath(path, root)
        found = []
        functions = []
        for name in sorted(set(file_local_names(text, found, functions=functions))):
            where.setdefault(name, []).append(shown)
        local_functions[path] = set(functions)
        usings += [(shown, u) for u in found]
        left += [(shown, m) for m in macros_left_defined(text)]
        includes[path] = included_headers(path, root, include_cache)
    # A file-local function named like one a header declares, where the
    # header comes with another source only: in one unit with that source
    # the header's function joins the overloads its calls choose from.
    declared = {}
    hidden = {}
    for path in sources:
        own = set(includes[path])
        for other in sources:
            if other == path:
                continue
            for header in includes[other]:
                if header in own:
                    continue
                for name in local_functions[path] & header_declarations(header, declared):
                    hidden.setdefault(name, set()).add(
                        f"{os.path.relpath(path, root)} (declared in {os.path.relpath(header, root)})")
    clashes = {n: p for n, p in where.items() if len(p) > 1}
    for name, places in hidden.items():
        clashes.setdefault(name, [])
        clashes[name] = sorted(set(clashes[name]) | places)
    if clashes:
        print(f"{library}: file-local names defined in more than one source of the library "
              "(they meet when the sources are compiled as one unit; give each its own name "
              "or share one declaration):", file=sys.stderr)
        for name in sorted(clashes):
            print(f"  {name}: {', '.join(clashes[name])}", file=sys.stderr)
    if usings:
        print(f"{library}: using-directives at namespace scope (they reach the sources compiled "
              "after them in one unit, where a call may then pick another function; qualify the "
              "names or put the directive inside a function):", file=sys.stderr)
        for shown, text in usings:
            print(f"  {text}: {shown}", file=sys.stderr)
    if left:
        print(f"{library}: macros left defined at the end of a source (they reach the sources "
              "compiled after it in one unit; #undef each at the end of its file):", file=sys.stderr)
        for shown, name in left:
            print(f"  {name}: {shown}", file=sys.stderr)
    if clashes or left or usings:
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
