#!/usr/bin/python3
"""Every sample program under tests/syntax, translated from the shell with
--translate into every other syntax, runs with the original's output and
exit status. The runs go through a small pool of workers."""
import concurrent.futures
import glob
import os
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
SYNTAX = os.path.join(os.path.dirname(HERE), "syntax")
TARGETS = ["lisp", "javascript", "coffeescript", "python", "ruby", "lua", "php", "perl", "c", "pascal", "basic"]
EXT = {"lisp": "lsp", "javascript": "js", "coffeescript": "coffee", "python": "py", "ruby": "rb", "lua": "lua",
       "php": "php", "perl": "pl", "c": "c", "pascal": "pas", "basic": "bas", "orvalis": "orv"}

# Translations that do not yet run the same, (program, target): why. A listed
# pair that starts to pass fails the test, so the list stays exact.
KNOWN_GAPS = {
    ("javascript/classes.js", "coffeescript"): "a class read from another syntax is emitted with its methods as plain calls",
    ("python/classes.py", "coffeescript"): "a class read from another syntax is emitted with its methods as plain calls",
    ("ruby/classes.rb", "coffeescript"): "a class read from another syntax is emitted with its methods as plain calls",
    ("orvalis/items.orv", "c"): "an object literal is emitted as @(...), which the C reader does not take",
    ("orvalis/items.orv", "pascal"): "an object literal is emitted as @(...), which the Pascal reader does not take",
}

ENV = {k: v for k, v in os.environ.items() if k not in ("OrvalisDIR", "LC_ALL", "LC_MESSAGES")}
ENV["LANG"] = "C"


def run(args, cwd):
    try:
        p = subprocess.run([BIN] + args, capture_output=True, timeout=30, env=ENV, cwd=cwd, stdin=subprocess.DEVNULL)
        return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode
    except subprocess.TimeoutExpired:
        return "", "timed out", -1


def check(src, target, want, tmp):
    rel = os.path.relpath(src, SYNTAX)
    text, err, rc = run(["--translate", src, "--to", target], tmp)
    if rc != 0:
        return rel, target, f"--translate failed ({rc}): {err.strip()[:300]}"
    out = os.path.join(tmp, rel.replace("/", "_").replace(".", "_") + "_to." + EXT[target])
    with open(out, "w") as f:
        f.write(text)
    got = run([out], tmp)
    if (got[0], got[2]) != want:
        return rel, target, f"printed {got[0]!r} status {got[2]} {got[1].strip()[:200]!r}, want {want[0]!r} status {want[1]}"
    return rel, target, None


started = time.monotonic()
failures = []
passed = 0
with tempfile.TemporaryDirectory() as tmp:
    programs = []
    for src in sorted(glob.glob(os.path.join(SYNTAX, "*", "*"))):
        if run(["--check", src], tmp)[2] != 0:
            print(f"skipped (does not parse alone): {os.path.relpath(src, SYNTAX)}")
            continue
        out, err, rc = run([src], tmp)
        programs.append((src, (out, rc)))
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, min(4, os.cpu_count() or 2))) as pool:
        for src, want in programs:
            own = os.path.basename(os.path.dirname(src))
            for target in TARGETS:
                if target != own:
                    jobs.append(pool.submit(check, src, target, want, tmp))
        for job in jobs:
            rel, target, problem = job.result()
            gap = KNOWN_GAPS.get((rel, target))
            if problem and not gap:
                failures.append(f"{rel} -> {target}: {problem}")
            elif not problem and gap:
                failures.append(f"{rel} -> {target} now runs the same: drop it from KNOWN_GAPS")
            elif not problem:
                passed += 1

for f in failures:
    print("FAIL " + f)
print(f"{passed} passed, {len(failures)} failed, {len(KNOWN_GAPS)} known gaps, {time.monotonic() - started:.1f} s")
sys.exit(1 if failures else 0)
