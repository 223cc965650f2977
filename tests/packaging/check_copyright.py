#!/usr/bin/env python3
"""Checks a Debian machine-readable copyright file: its header names the
format, every paragraph holds only the fields its kind allows, every Files
paragraph has a Copyright and a License, and every licence named without its
text has a stand-alone License paragraph. Lintian checks little of this in a
binary package. Prints the problems found; exits 1 when there are any.

Usage: check_copyright.py FILE
"""
import re
import sys

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
ALLOWED = {
    "header": {"Format", "Upstream-Name", "Upstream-Contact", "Source", "Disclaimer", "Comment", "License",
               "Copyright", "Files-Excluded"},
    "files": {"Files", "Copyright", "License", "Comment"},
    "license": {"License", "Comment"},
}


def paragraphs(text):
    """Each paragraph as {field: [first line, continuation lines...]}; raises on a bad line."""
    result = []
    for number, block in enumerate(re.split(r"\n[ \t]*\n", text.strip("\n")), 1):
        fields, last = {}, None
        for line in block.split("\n"):
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t"):
                if last is None:
                    raise ValueError(f"paragraph {number} starts with a continuation line")
                fields[last].append(line.strip())
                continue
            match = re.fullmatch(r"([!-9;-~]+):(.*)", line)
            if not match:
                raise ValueError(f"paragraph {number}: not a field: {line!r}")
            last = match.group(1)
            if last in fields:
                raise ValueError(f"paragraph {number}: {last} twice")
            fields[last] = [match.group(2).strip()]
        result.append(fields)
    return result


def problems(text):
    try:
        found = paragraphs(text)
    except ValueError as error:
        return [str(error)]
    errors = []
    header, rest = found[0], found[1:]
    if header.get("Format", [""])[0] != FORMAT:
        errors.append(f"the first paragraph's Format is not {FORMAT}")
    named, texts = set(), set()
    for number, fields in enumerate(found, 1):
        kind = "header" if number == 1 else "files" if "Files" in fields else "license"
        for field in fields.keys() - ALLOWED[kind]:
            errors.append(f"paragraph {number} ({kind}): unknown field {field}")
        if kind == "files":
            for field in ("Copyright", "License"):
                if not fields.get(field, [""])[0]:
                    errors.append(f"paragraph {number}: no {field}")
        license = fields.get("License")
        if license and license[0]:
            (texts if len(license) > 1 else named).add(license[0])
        elif kind == "license":
            errors.append(f"paragraph {number}: neither Files nor License")
    if not rest:
        errors.append("no Files paragraph")
    errors += [f"licence {name} has no text" for name in sorted(named - texts)]
    return errors


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as file:
        found = problems(file.read())
    for problem in found:
        print(f"{sys.argv[1]}: {problem}")
    sys.exit(1 if found else 0)
