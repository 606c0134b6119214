#!/usr/bin/env python3
"""Fails when qmllint reports a warning on our QML, apart from the ones Qt 6.4's
own type descriptions cause (easing curves, childrenRect and ScriptAction are not
described there, so correct code is reported)."""
import json
import re
import sys

KNOWN_QT64_GAPS = [
    # The Qt namespace's enums (Qt.AlignHCenter, Qt.StrongFocus, ...) and the property
    # types that use them are missing from 6.4's description of QtQml.
    r'^Property "\w+" not found on type "Qt"$',
    r'^No type found for property "(alignment|focusPolicy|cursorShape|context)"',
    r'^Type "qlonglong" of property "\w+" not found',
    # ... which also leaves our 64-bit millisecond properties without a type.
    r'^No type found for property "\w+Ms"',
    # Every id inside a control's background or contentItem is reported, although the
    # control makes those items at once anyway when they are given.
    r'^Cannot defer property assignment to "(background|contentItem)"',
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
    # "Unqualified access" to the Easing enum belongs to the same gap, as does
    # Binding's restore mode.
    if message.startswith("Unqualified access"):
        line = lines_of(warning)
        return line is not None and ("Easing." in line or "Binding.Restore" in line)
    # The Binding element and Image's sourceSize group are not described either: every
    # warning on their lines belongs to the gap.
    if re.search(r"Binding|sourceSize", message):
        return in_undescribed_element(warning, lines_of)
    return False


def in_undescribed_element(warning, lines_of):
    line = lines_of(warning)
    if line is None:
        return False
    if "sourceSize" in line:
        return True
    # Walk up to the line that opens the enclosing element.
    n = warning.get("line", 0)
    while n > 0:
        text = lines_of(dict(warning, line=n))
        if text is not None and re.match(r"^\s*[A-Za-z.]+\s*\{", text):
            return re.match(r"^\s*Binding\s*\{", text) is not None
        n -= 1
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
