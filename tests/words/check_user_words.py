#!/usr/bin/env python3
"""Fails when a string literal in the application's sources still speaks another desktop's words.

Every text a user reads comes from a string literal in these sources: the panel, the windows, the
notifications, the tray tooltip, the activity sentences and the programs' log lines. Comments are
not looked at; stored keys and raw values ("showInDock", "macSlept") match none of the words.

Usage: check_user_words.py SOURCE_ROOT
"""

import pathlib
import re
import sys

FOLDERS = ["Pelimor", "PelimorApp", "PelimorUI", "PelimorCore", "platform", "helper-daemon", "hook-tool"]

WORDS = [
    ("menu bar", re.compile(r"menu[ -]bar", re.IGNORECASE)),
    ("notch", re.compile(r"\bnotch", re.IGNORECASE)),
    ("⌘", re.compile("⌘")),
    ("Low Power Mode", re.compile(r"low power mode", re.IGNORECASE)),
    ("pmset", re.compile(r"\bpmset\b")),
    ("XPC", re.compile(r"\bXPC\b")),
    ("bundled app", re.compile(r"bundled app", re.IGNORECASE)),
    ("Mac", re.compile(r"\bMac\b")),
]


def literals(text):
    """Yields (line, text) for every string literal outside comments."""
    i, line, n = 0, 1, len(text)
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            # A character literal (a digit separator follows a digit and is skipped above).
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == "R" and text.startswith('R"', i) and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2 : open_paren]
            close = ")" + delimiter + '"'
            end = text.find(close, open_paren)
            end = n if end < 0 else end
            yield line, text[open_paren + 1 : end], i, end + len(close)
            line += text.count("\n", i, end)
            i = end + len(close)
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"' and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            yield line, text[i + 1 : j], i, j + 1
            i = j + 1
        else:
            i += 1


def joined(text):
    """Literals written one after the other ("…" "…") are one text, as the compiler reads them."""
    current = None
    for line, literal, start, end in literals(text):
        if current and text[current[3] : start].strip() == "":
            current = (current[0], current[1] + literal, current[2], end)
            continue
        if current:
            yield current[0], current[1]
        current = (line, literal, start, end)
    if current:
        yield current[0], current[1]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            for line, literal in joined(path.read_text(encoding="utf-8", errors="replace")):
                for word, pattern in WORDS:
                    if pattern.search(literal):
                        found.append(f"{path.relative_to(root)}:{line}: \"{literal}\" says {word!r}")
    for entry in found:
        print(entry)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
