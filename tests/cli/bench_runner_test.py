#!/usr/bin/python3
"""bench/run.py fails when an Orvalis program crashes or prints a wrong
checksum, whatever its peers do."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "..", "bench", "run.py")

STUBS = {
    "crash": ("#!/bin/sh\nkill -SEGV $$\n", "orvalis failed (crash"),
    "exit": ("#!/bin/sh\nexit 3\n", "orvalis failed (crash"),
    "wrong": ("#!/bin/sh\necho 12345\n", "orvalis gave '12345'"),
}


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, (script, message) in STUBS.items():
            stub = os.path.join(tmp, name)
            with open(stub, "w") as f:
                f.write(script)
            os.chmod(stub, 0o755)
            p = subprocess.run(["/usr/bin/python3", RUNNER, "--quick", "--only", "fib", "--peers", "python",
                                "--orvalis", stub], capture_output=True, text=True, timeout=120)
            if p.returncode != 1 or message not in p.stdout:
                print("FAIL %s: status %d, output:\n%s%s" % (name, p.returncode, p.stdout, p.stderr))
                failures += 1
            else:
                print("ok   %s" % name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
