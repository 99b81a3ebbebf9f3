#!/usr/bin/env python3
"""Every example of the page editor's guide, checked against lunch-page-check.

The manual page marks its examples with roff comments: the .EX block after '.\\" page' is a
page; lunch-page-check must accept it, or print exactly the .EX block after a following
'.\\" error'; each '.\\" render: TEXT' block after it is the page as sent with TEXT as the
menu text. Every accepted page is also rendered with a menu text that needs escaping.
Usage: man_examples_test.py LUNCH_PAGE_CHECK MAN_PAGE
"""
import os
import subprocess
import sys
import tempfile

# The roff escapes the examples use, as a reader sees them.
ESCAPES = [("\\-", "-"), ("\\(aq", "'"), ("\\(ga", "`"), ("\\&", ""), ("\\e", "\\")]


def unescape(line):
    for escape, text in ESCAPES:
        line = line.replace(escape, text)
    return line


def examples(source):
    """(marker, argument, text) for each marked .EX block, in order."""
    lines = source.splitlines()
    found = []
    for i, line in enumerate(lines):
        if not line.startswith('.\\" '):
            continue
        marker, _, argument = line[4:].partition(":")
        if marker not in ("page", "error", "render"):
            continue
        if lines[i + 1] != ".EX":
            raise SystemExit(f"line {i + 1}: the {marker} marker is not followed by .EX")
        end = lines.index(".EE", i + 2)
        text = "\n".join(unescape(l) for l in lines[i + 2:end])
        found.append((marker, unescape(argument.strip()), text))
    return found


def run(tool, page_text, work, *args):
    with open(os.path.join(work, "home.zehtml"), "w", encoding="utf-8") as f:
        f.write(page_text + "\n")
    return subprocess.run([tool, *args], cwd=work, capture_output=True, text=True)


def groups(found):
    """Each page with the error or renderings that follow it."""
    result = []
    for marker, argument, text in found:
        if marker == "page":
            result.append((text, []))
        elif not result:
            raise SystemExit(f"a {marker} example with no page before it: {text}")
        else:
            result[-1][1].append((marker, argument, text))
    return result


def check_page(tool, page, after, work):
    """The failures of one page and what follows it, printed."""
    errors = [text for marker, _, text in after if marker == "error"]
    checks = []
    result = run(tool, page, work)
    if errors:
        checks.append(("error", (result.returncode, result.stderr.rstrip("\n")), (1, errors[0])))
    else:
        checks.append(("accepted", (result.returncode, result.stdout.strip()),
                       (0, "home.zehtml: ok")))
        result = run(tool, page, work, "--render", 'Fish & chips <b>"hot"</b>')
        checks.append(("rendered", result.returncode, 0))
        for marker, argument, text in after:
            result = run(tool, page, work, "--render", argument)
            checks.append((f"render {argument!r}", (result.returncode, result.stdout.rstrip("\n")),
                           (0, text)))
    failures = 0
    for name, got, want in checks:
        ok = got == want
        print(("ok   " if ok else "FAIL ") + name + ": " + page.replace("\n", "\\n"))
        if not ok:
            print(f"  got    {got!r}\n  wanted {want!r}")
            failures += 1
    return failures


def main():
    tool, man_page = sys.argv[1], sys.argv[2]
    with open(man_page, encoding="utf-8") as f:
        pages = groups(examples(f.read()))
    with tempfile.TemporaryDirectory() as work:
        failures = sum(check_page(tool, page, after, work) for page, after in pages)
    # A marker format that stopped matching would check nothing and pass.
    if len(pages) < 10:
        print(f"only {len(pages)} page examples found in {man_page}")
        failures += 1
    if failures:
        raise SystemExit(f"{failures} example(s) failed")
    print(f"all {len(pages)} page examples hold")


main()
