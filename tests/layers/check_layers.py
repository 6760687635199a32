#!/usr/bin/env python3
"""The module levels of the system, checked: every source file of platform/, engine/ and app/ has
a level (1 run-time substitutes ... 11 the program), and may include only headers of its own level
or below. Prints each include that points up and exits 1 when there is one; exits 2 when a file
has no level (a new module must be given one here)."""

import os
import re
import sys

# Levels by folder, or by module name (the file name up to its extension) where a folder holds
# several levels; the longest module-name prefix wins ("TarnexBaseEngineRecords" before
# "TarnexBaseEngine" before "TarnexBase").
FOLDER_LEVELS = {
    "platform/rtl": 1,
    "platform/db": 2,
    "platform/ui": 10,
    "app": 11,
}
MODULE_LEVELS = {
    # 3: engine vocabulary
    "engine/storage/TarnexExcept": 3,
    "engine/storage/TarnexMemory": 3,
    "engine/storage/TarnexCriticalSection": 3,
    "engine/storage/TarnexConst": 3,
    "engine/storage/TarnexBaseDefs": 3,
    "engine/storage/TarnexBaseEngineRecords": 3,
    "engine/storage/TarnexBaseEngineRecordManager": 3,
    "engine/access/TarnexTypesRoutines": 3,
    "engine/access/TarnexVariant": 3,
    "engine/access/TarnexTypes": 3,
    "engine/access/TarnexCompression": 3,
    "engine/access/TarnexDateFormat": 3,
    # 4: the expression language
    "engine/sql/TarnexLexer": 4,
    "engine/sql/TarnexExpressions": 4,
    # 5: tables and indexes
    "engine/storage/TarnexBase": 5,
    "engine/storage/TarnexPage": 5,
    "engine/storage/TarnexMemEngine": 5,
    "engine/storage/TarnexTempEngine": 5,
    "engine/storage/TarnexTempSpace": 5,
    "engine/access/TarnexBTree": 5,
    # 6: local session and cursor
    "engine/access/TarnexLocalEngine": 6,
    # 7: data-set components
    "engine/client/TarnexMain": 7,
    # 8: queries
    "engine/sql/TarnexRelationalAlgebra": 8,
    "engine/sql/TarnexSQL": 8,
    # 9: the query component
    "engine/client/TarnexMainQuery": 9,
}
CHECKED_ROOTS = ("platform", "engine", "app")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def level_of(path):
    """The level of a source path relative to the project root, or None."""
    stem = os.path.splitext(path)[0]
    best = None
    for module, level in MODULE_LEVELS.items():
        if stem.startswith(module) and (best is None or len(module) > len(best[0])):
            best = (module, level)
    if best is not None:
        return best[1]
    for folder, level in FOLDER_LEVELS.items():
        if path.startswith(folder + "/"):
            return level
    return None


def sources(root):
    for top in CHECKED_ROOTS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, included):
    """The included header as a project path: from the root, else beside the including file."""
    if os.path.exists(os.path.join(root, included)):
        return os.path.normpath(included).replace(os.sep, "/")
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included)).replace(os.sep, "/")
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return None  # a generated or outside header


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    unleveled, upward, files = [], [], 0
    for path in sources(root):
        files += 1
        level = level_of(path)
        if level is None:
            unleveled.append(path)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            target = resolve(root, path, match.group(1))
            if target is None or target == path:
                continue
            target_level = level_of(target)
            if target_level is not None and target_level > level:
                line = text.count("\n", 0, match.start()) + 1
                upward.append(f"{path}:{line}: level {level} includes {target} (level {target_level})")
    for path in unleveled:
        print(f"{path}: no module level; give it one in {os.path.relpath(__file__, root)}")
    for message in upward:
        print(message)
    if unleveled:
        return 2
    if upward:
        return 1
    print(f"{files} files, no include points up")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
