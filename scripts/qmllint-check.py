#!/usr/bin/env python3
"""Fails when qmllint reports a warning on our QML, apart from the ones Qt 6.4's
own type descriptions cause (easing curves, childrenRect and ScriptAction are not
described there, so correct code is reported)."""
import json
import re
import sys

KNOWN_QT64_GAPS = [
    r"^'easing' is used but it is not resolved",
    r"^unknown grouped property scope easing",
    r'^Binding assigned to "type", but no property "type" exists',
    r'^Type "QRectF" of property "childrenRect" not found',
    r'^Type "QRectF" of property "childrenRect"',
    r'^No type found for property "script"',
]

def known_gap(warning, lines_of):
    message = warning.get("message", "")
    if any(re.search(p, message) for p in KNOWN_QT64_GAPS):
        return True
    # "Unqualified access" to the Easing enum belongs to the same gap.
    if message.startswith("Unqualified access"):
        line = lines_of(warning)
        return line is not None and "Easing." in line
    return False

def main(path):
    report = json.load(open(path))
    cache = {}
    def lines_of(warning):
        f = warning.get("_file")
        if f not in cache:
            try:
                cache[f] = open(f).read().splitlines()
            except OSError:
                cache[f] = []
        n = warning.get("line", 0) - 1
        return cache[f][n] if 0 <= n < len(cache[f]) else None
    failures = []
    for entry in report.get("files", []):
        for warning in entry.get("warnings", []):
            warning["_file"] = entry.get("filename")
            if warning.get("type") != "warning":
                continue
            if known_gap(warning, lines_of):
                continue
            failures.append(f'{entry.get("filename")}:{warning.get("line")}:{warning.get("column")}: {warning.get("message")}')
    for failure in failures:
        print(failure)
    print(f"qmllint: {len(failures)} warning(s)")
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
