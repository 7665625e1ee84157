#!/usr/bin/python3
"""readKey on a terminal (a pty: one byte per call, no echo, the terminal
restored afterwards) and on a pipe (one byte of standard input, nil at the end)."""
import os
import pty
import select
import subprocess
import sys
import time

orv = sys.argv[1]
failures = 0


def check(name, got, want):
    global failures
    if got != want:
        failures += 1
        print("FAIL %s: got %r, want %r" % (name, got, want))


def on_pty(expr, keys):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(orv, [orv, "-e", expr])
    # Keys are sent once the program has started and a moment later has
    # switched the terminal (a slow sanitizer build included).
    out = b""
    end = time.time() + 20
    sent = False
    while time.time() < end:
        if not sent and b"ready" in out:
            time.sleep(0.5)
            os.write(fd, keys)
            sent = True
        r, _, _ = select.select([fd], [], [], 0.2)
        if not r:
            continue
        try:
            data = os.read(fd, 1024)
        except OSError:
            break
        if not data:
            break
        out += data
    os.waitpid(pid, 0)
    return out


# Two keys read without echo; afterwards the terminal echoes again (stty shows it).
out = on_pty('(begin (println "ready") (println (readKey) " " (readKey)) (println (exec "stty -a < /dev/tty | grep -o -- \\"-\\\\?echo \\"")) (exit))', b"ab")
lines = out.replace(b"\r", b"").split(b"ready\n", 1)[-1].split(b"\n")
check("keys", lines[0], b"97 98")
check("echo restored", lines[1], b'("echo ")')

r = subprocess.run([orv, "-e", '(println (readKey) " " (readKey) " " (readKey))'], input=b"xy",
                   capture_output=True, timeout=20)
check("pipe", r.stdout.split(b"\n")[0], b"120 121 nil")

print("%d passed, %d failed" % (3 - failures, failures))
sys.exit(1 if failures else 0)
