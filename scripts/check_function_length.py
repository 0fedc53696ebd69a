#!/usr/bin/env python3
"""Lists every C++ function longer than a limit (150 lines by default) in the
tree outside tools/ and the build folders, and fails if there is any.

The sources are not parsed: comments, string and character literals and
preprocessor lines are blanked out, then braces are matched. A brace opened
where a declaration may stand (file, namespace or class scope) opens a
function body when the text before it has a parameter list; everything up to
its matching brace (lambdas and local classes included) belongs to that
function. A function's length runs from the line of its name to the line of
its closing brace. A file whose braces do not balance is reported as an error,
so the check cannot pass by misreading a file, and every run first reads a
sample of the forms that are easy to misread (see _SAMPLE).

Usage: check_function_length.py [--limit N] [--all] [ROOT]
  --all   list every function with its length, longest first
"""

import argparse
import bisect
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inl")
# Folders that are not checked: the picture and generator programs, local
# data and the fuzzers' seed inputs (scripts, not our code); build folders
# and hidden folders are skipped as well.
SKIPPED = ("tools", "data", os.path.join("fuzz", "seeds"))

_IDENT = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_LEXICAL = re.compile(r"[\n#/\"']")
_STRUCTURAL = re.compile(r"[()\[\]{};]")
_BRACES = re.compile(r"[{}]")


def literal_end(text, i):
    """The end of the string or character literal that opens at text[i] (it
    ends at its closing quote, or at the end of the line)."""
    quote = text[i]
    n = len(text)
    j = i + 1
    while j < n and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    return min(j + 1, n)


def blank_source(text, macros=None):
    """Returns text of the same length and line layout with comments, string
    and character literals and preprocessor directives replaced by spaces.
    The body of each #define is put in macros (name -> blanked body)."""
    out = list(text)
    n = len(text)
    i = 0
    line_start = True  # only whitespace so far on this line

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        # Only these characters start or end what is blanked; skip to the
        # next one, noting whether the line holds code before it.
        m = _LEXICAL.search(text, i)
        if m is None:
            break
        if m.start() > i and not text[i:m.start()].isspace():
            line_start = False
        i = m.start()
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c == "#":
            # A directive runs to the end of the line, continued by backslashes;
            # comments inside it end with it too.
            j = i
            while j < n:
                if text.startswith("/*", j):
                    e = text.find("*/", j + 2)
                    j = n if e < 0 else e + 2
                    continue
                if text[j] == "\n":
                    if j > i and text[j - 1] == "\\":
                        j += 1
                        continue
                    if j > i + 1 and text[j - 1] == "\r" and text[j - 2] == "\\":
                        j += 1
                        continue
                    break
                j += 1
            if macros is not None:
                m = re.match(r"#\s*define\s+([A-Za-z_][A-Za-z_0-9]*)(\([^)]*\))?", text[i:j])
                if m:
                    body = text[i + m.end():j].replace("\\\n", " \n")
                    macros[m.group(1)] = blank_source(body)
            blank(i, j)
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
            continue
        if c == '"':
            # Raw string: R"delim( ... )delim", with an optional u8/u/U/L prefix.
            k = i - 1
            while k >= 0 and (text[k].isalnum() or text[k] == "_"):
                k -= 1
            prefix = text[k + 1:i]
            if prefix in ("R", "u8R", "uR", "UR", "LR"):
                open_paren = text.find("(", i)
                delim = text[i + 1:open_paren]
                close = text.find(")" + delim + '"', open_paren)
                j = n if close < 0 else close + len(delim) + 2
                blank(i, j)
                i = j
                continue
            j = literal_end(text, i)
            blank(i, j)
            i = j
            continue
        if c == "'":
            # A digit separator (1'000'000) is no literal: look back for a number.
            k = i - 1
            while k >= 0 and (text[k].isalnum() or text[k] in "_.'"):
                k -= 1
            if k + 1 < i and text[k + 1].isdigit():
                i += 1
                continue
            j = literal_end(text, i)
            blank(i, j)
            i = j
            continue
        i += 1
    return "".join(out)


def expand_unbalanced_macros(text, macros):
    """A macro whose body leaves braces open (or closes more than it opens)
    is used with the matching braces written after it. Replaces each use of
    one by a stand-in with the same braces, so that a macro opening a class
    still reads as a class; newlines are kept, so line numbers hold."""
    for name, body in macros.items():
        balance = body.count("{") - body.count("}")
        if balance == 0 or not re.search(r"\b%s\b" % name, text):
            continue
        if balance > 0:
            # What the first brace left open opens, from the text before it.
            first = body.find("{")
            kind = classify(body[:first])
            stand_in = {"class": "struct %s" % name, "namespace": "namespace %s" % name,
                        "function": "void %s()" % name, "lambda": "auto %s = []" % name
                        }.get(kind, "int %s =" % name) + " {" * balance
        else:
            stand_in = " }" * -balance
        use = re.compile(r"\b%s\b(\s*\((?:[^()]|\([^()]*\))*\))?" % name)
        text = use.sub(lambda m: stand_in + "\n" * m.group(0).count("\n"), text)
    return text


def depth0_chars(header, wanted):
    """Yields the positions of the characters in `wanted` that stand outside
    any parentheses, brackets or braces of header."""
    depth = 0
    for k, ch in enumerate(header):
        if ch in "([{":
            if depth == 0 and ch in wanted:
                yield k
            depth += 1
        elif ch in ")]}":
            depth = max(depth - 1, 0)
            if depth == 0 and ch in wanted:
                yield k
        elif depth == 0 and ch in wanted:
            yield k


def strip_template_prefix(header):
    """Removes leading `template <...>` clauses (angle brackets balanced)."""
    s = header.lstrip()
    while s.startswith("template"):
        rest = s[len("template"):].lstrip()
        if not rest.startswith("<"):
            break
        depth = 0
        for k, ch in enumerate(rest):
            if ch == "<":
                depth += 1
            elif ch == ">":
                depth -= 1
                if depth == 0:
                    s = rest[k + 1:].lstrip()
                    break
        else:
            break
    return s


def strip_attributes(s):
    return re.sub(r"\[\[.*?\]\]", " ", s, flags=re.S).lstrip()


def strip_access_labels(s):
    """Removes leading `public:`, `private slots:` and the like."""
    while True:
        m = re.match(r"(public|protected|private|signals|Q_SIGNALS)(\s+(slots|Q_SLOTS))?\s*:(?!:)", s)
        if not m:
            return s
        s = s[m.end():].lstrip()


def without_operators(s):
    # `operator=`, `operator==`, `operator()`, `operator[]` ... would read as
    # an initializer or a call; replace them with a plain name of the same
    # length, so positions in the text still hold.
    return re.sub(r"\boperator\s*(\(\s*\)|\[\s*\]|[^\sA-Za-z_0-9(]+)",
                  lambda m: "operator" + "_" * (len(m.group(0)) - 8), s)


def classify(header):
    """Says what a brace at declaration scope opens, from the text before it:
    'namespace', 'class', 'function', 'lambda' or 'other'."""
    s = strip_attributes(strip_template_prefix(strip_access_labels(header.lstrip())))
    first = _IDENT.match(s)
    word = first.group(0) if first else ""
    if word in ("namespace", "inline") and re.match(r"(inline\s+)?namespace\b", s):
        return "namespace"
    if word == "extern" and "(" not in s:
        return "namespace"  # extern "C" { ... }
    if word in ("class", "struct", "union", "enum", "typedef", "using"):
        if "(" not in s or word in ("class", "struct", "union", "enum"):
            # `struct alignas(8) X {` still opens a class; a function that
            # returns `struct X` by name is not written in this tree.
            return "class"
    plain = without_operators(s)
    eq = next(depth0_chars(plain, "="), None)
    if eq is not None:
        after = plain[eq + 1:].lstrip()
        return "lambda" if after.startswith("[") else "other"
    if next(depth0_chars(plain, "("), None) is not None:
        return "function"
    return "other"


def function_name(header, header_pos):
    """Returns (name, absolute position of the name) for a function header."""
    plain = without_operators(header)
    kind_eq = next(depth0_chars(plain, "="), None)
    if kind_eq is not None:  # a lambda bound to a name: the name before '='
        m = list(re.finditer(r"[A-Za-z_][A-Za-z_0-9:]*", plain[:kind_eq]))
        if m:
            return m[-1].group(0), header_pos + m[-1].start()
        return "<lambda>", header_pos
    paren = next(depth0_chars(plain, "("), None)
    if paren is None:
        return "<unknown>", header_pos
    # Skip `template <...>` and attributes: the name is the qualified
    # identifier just before the first parameter list.
    m = re.search(r"(~?[A-Za-z_][A-Za-z_0-9]*(\s*<[^()<>;]*>)?\s*::\s*)*~?[A-Za-z_][A-Za-z_0-9]*\s*$",
                  plain[:paren])
    if not m:
        # A conversion operator and the like: the line before the parameters.
        start = max(header.rfind("\n", 0, paren) + 1, 0)
        return re.sub(r"\s+", " ", header[start:paren]).strip(), header_pos + paren
    name = re.sub(r"\s+", "", header[m.start():m.end()])
    pos = header_pos + m.start()
    conversion = re.search(r"\boperator\s+$", plain[:m.start()])
    if conversion:  # `operator int()`: the type is the name's end
        name = "operator " + name
        pos = header_pos + conversion.start()
    if len(name) >= 3 and re.fullmatch(r"[A-Z_0-9]+", name):
        # A macro that declares the function (TEST, TEST_F ...): show its
        # arguments, which name the test.
        close = plain.find(")", paren)
        args = re.sub(r"\s+", " ", plain[paren:close + 1]) if close > 0 else ""
        name += args
    return name, pos


def in_member_init_list(header):
    """True when header ends inside a constructor's member initializer list
    (`X() : a(1), b`), where a brace initializes a member."""
    plain = without_operators(header)
    closes = list(depth0_chars(plain, ")"))
    if not closes:
        return False
    tail = plain[closes[-1] + 1:]
    return re.search(r"(?<!:):(?!:)", tail) is not None


def matching_brace(text, i):
    depth = 0
    for m in _BRACES.finditer(text, i):
        if m.group(0) == "{":
            depth += 1
        else:
            depth -= 1
            if depth == 0:
                return m.start()
    return -1


class _Lines:
    """Line numbers of positions in a text."""

    def __init__(self, text):
        self.starts = [m.end() for m in re.finditer("\n", text)]

    def __getitem__(self, pos):
        return bisect.bisect_right(self.starts, pos) + 1


def functions_in(text):
    """Yields (name, first line, last line) for every function body in the
    blanked text; raises ValueError when the braces do not balance."""
    line_of = _Lines(text)

    # Stack of the open declaration scopes; each entry is the position where
    # the current declaration's text begins.
    scopes = [0]
    paren = 0
    i = 0
    n = len(text)
    while i < n:
        m = _STRUCTURAL.search(text, i)
        if m is None:
            break
        i = m.start()
        ch = text[i]
        if ch in "([":
            paren += 1
        elif ch in ")]":
            paren = max(paren - 1, 0)
        elif ch == ";" and paren == 0:
            scopes[-1] = i + 1
        elif ch == "{":
            header_pos = scopes[-1]
            header = text[header_pos:i]
            prev = header.rstrip()[-1:] if header.strip() else ""
            kind = classify(header)
            if paren > 0 or (kind == "function" and in_member_init_list(header) and (prev.isalnum() or prev in "_>")):
                # A braced expression inside parentheses, or a member's
                # initializer: part of the declaration, not a body.
                close = matching_brace(text, i)
                if close < 0:
                    raise ValueError("unbalanced brace at line %d" % line_of[i])
                i = close + 1
                continue
            if kind in ("namespace", "class"):
                scopes.append(i + 1)
                i += 1
                continue
            close = matching_brace(text, i)
            if close < 0:
                raise ValueError("unbalanced brace at line %d" % line_of[i])
            if kind in ("function", "lambda"):
                name, pos = function_name(header, header_pos)
                # The header may start with blank lines or a template clause;
                # the function starts where its name stands.
                yield name, line_of[pos], line_of[close]
            i = close + 1
            # After a body the next declaration starts; after an initializer
            # (`int a[] = {1, 2};`) the declaration runs on to its ';'.
            if kind != "other":
                scopes[-1] = i
            continue
        elif ch == "}":
            if len(scopes) == 1:
                raise ValueError("unmatched '}' at line %d" % line_of[i])
            scopes.pop()
            scopes[-1] = i + 1
        i += 1
    if len(scopes) != 1:
        raise ValueError("%d scope(s) left open at the end" % (len(scopes) - 1))


# Forms the reading must get right, with the functions (name, lines) it
# must find in them; checked before every run.
_SAMPLE = r'''
#define OPEN_CLASS(Name) class Name {  \
  public:
namespace a::b {
OPEN_CLASS(TOpened)
  int Two() const {
    return 2;
  }
};
struct alignas(8) TBase : public TOther<int> {
public:
  TBase() : FA{1}, FB(2) {
    Init();
  }
  bool operator==(const TBase& B) const { return FA == B.FA; }
  operator int() const { return FA; }
private slots:
  int FA{0}, FB{};
};
}  // namespace a::b
template <typename T>
typename T::Type TBox<T>::Get(int AIndex = 0) {
  const char* s = "}{";
  const char* r = R"x(}")x";
  char c = '{';
  int n = 1'000'000;  /* } */
  // {
  return {};
}
const int kTable[] = {1, 2, {3}};
extern "C" {
int CFunc(void) { return 0; }
}
auto kLambda = [](int x) {
  return x;
};
TEST_F(Suite, Name) {
  int a[2] = {1, 2};
  auto f = [&] { return a[0]; };
}
'''
_SAMPLE_FUNCTIONS = [
    ("Two", 3), ("TBase", 3), ("operator==", 1), ("operator int", 1),
    ("TBox<T>::Get", 8), ("CFunc", 1), ("kLambda", 3), ("TEST_F(Suite, Name)", 4),
]


def self_test():
    macros = {}
    blanked = expand_unbalanced_macros(blank_source(_SAMPLE, macros), macros)
    found = [(name, last - first + 1) for name, first, last in functions_in(blanked)]
    if found != _SAMPLE_FUNCTIONS:
        raise SystemExit("the function reading fails its sample:\n  found %s\n  want  %s"
                         % (found, _SAMPLE_FUNCTIONS))


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        top = rel == "."
        # A build folder is known by its name or by the cache CMake keeps there.
        dirnames[:] = [d for d in dirnames
                       if not d.startswith(".") and not (top and d.startswith("build"))
                       and os.path.normpath(os.path.join(rel, d)) not in SKIPPED
                       and not os.path.exists(os.path.join(dirpath, d, "CMakeCache.txt"))]
        dirnames.sort()
        for f in sorted(filenames):
            if f.endswith(SOURCE_SUFFIXES):
                yield os.path.join(dirpath, f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--limit", type=int, default=150)
    parser.add_argument("--all", action="store_true")
    parser.add_argument("root", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.normpath(args.root)
    self_test()

    found = []
    errors = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        rel = os.path.relpath(path, root)
        try:
            macros = {}
            blanked = expand_unbalanced_macros(blank_source(text, macros), macros)
            for name, first, last in functions_in(blanked):
                found.append((last - first + 1, rel, first, name))
        except ValueError as e:
            errors.append("%s: cannot read its braces: %s" % (rel, e))

    found.sort(key=lambda f: (-f[0], f[1], f[2]))
    long_ones = [f for f in found if f[0] > args.limit]
    for lines, rel, first, name in (found if args.all else long_ones):
        print("%s:%d: %s is %d lines" % (rel, first, name, lines))
    for e in errors:
        print(e, file=sys.stderr)
    if long_ones:
        print("%d function(s) over %d lines; split them into well-named parts"
              % (len(long_ones), args.limit), file=sys.stderr)
    return 1 if long_ones or errors else 0


if __name__ == "__main__":
    sys.exit(main())
