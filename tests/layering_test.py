#!/usr/bin/env python3
"""Folder dependencies: operating-system headers only under src/platform, the
core reaches other folders only through its seam headers (the start-up and
REPL files compose everything), and no bridge-specific marks in the core."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
problems = []
os_header = re.compile(r'#include\s*<(unistd|windows|dlfcn|fcntl|pthread|poll|signal|termios|sys/[a-z_]+)\.h>')
other_folder = re.compile(r'#include\s*"(lib|front|print|net|sys|module|ffi|jvm|dotnet)/')
# The program entry lives in core: start-up, the command line and the REPL.
composition = {"runtime.cpp", "repl.cpp", "cli.cpp", "console_editor.cpp"}
bridge_marks = re.compile(r'\bCF_(JAVA|DOTNET|STATIC_DOTNET)\b|gSettings\.(jni|dotnet)\b')

for path in sorted(src.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    rel = path.relative_to(src).as_posix()
    text = path.read_text(encoding="utf-8", errors="replace")
    if not rel.startswith("platform/") and os_header.search(text):
        problems.append(f"{rel}: operating-system header outside src/platform")
    if rel.startswith("core/") and path.name not in composition:
        for m in other_folder.finditer(text):
            problems.append(f"{rel}: includes {m.group(1)}/ (declare it in core/seams.h)")
    if bridge_marks.search(text):
        problems.append(f"{rel}: bridge-specific mark (use a handle type)")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
