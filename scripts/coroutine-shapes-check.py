#!/usr/bin/env python3
"""Fails on the coroutine shapes that GCC 12 compiles wrongly: a co_await inside the
condition of an `if` or a `switch`. The optimised program then resumes a freed coroutine
frame (clang compiles the same code correctly). Bind the awaited value to a local first:

    const bool saved = co_await store->setString(key, value);
    if (!saved) ...
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
FOLDERS = ["src", "server", "testkit", "tests", "benchmarks", "tools", "fuzz"]
HEAD = re.compile(r"\b(if|switch)\s*(constexpr\s*)?\(")


def blank_comments_and_strings(text):
    """The same text with comments, string and character literals replaced by spaces, so
    that positions (and line numbers) stay where they were."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def condition_end(code, start):
    depth = 0
    for j in range(start, len(code)):
        if code[j] == "(":
            depth += 1
        elif code[j] == ")":
            depth -= 1
            if depth == 0:
                return j
    return len(code)


def findings(path):
    code = blank_comments_and_strings(path.read_text(encoding="utf-8", errors="replace"))
    for match in HEAD.finditer(code):
        open_paren = match.end() - 1
        condition = code[open_paren:condition_end(code, open_paren) + 1]
        if re.search(r"\bco_await\b", condition):
            yield code.count("\n", 0, match.start()) + 1, match.group(1)


def sources():
    try:
        listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                                 "--", *FOLDERS], cwd=ROOT, check=True, capture_output=True,
                                text=True).stdout.split()
        files = [ROOT / f for f in listed]
    except (OSError, subprocess.CalledProcessError):
        files = [p for folder in FOLDERS for p in (ROOT / folder).rglob("*")]
    return [f for f in files if f.suffix in (".cpp", ".h") and f.is_file()]


def main():
    files = sources()
    problems = [(f, line, keyword) for f in files for line, keyword in findings(f)]
    for f, line, keyword in problems:
        print(f"{f.relative_to(ROOT)}:{line}: co_await inside the condition of '{keyword}': "
              "bind the awaited value to a local first (GCC 12 resumes a freed frame)")
    print(f"coroutine shapes: {len(files)} files read, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
