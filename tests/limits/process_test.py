#!/usr/bin/python3
"""Hostile conditions for the running program: Ctrl-C during evaluation and at
the prompt, memory exhaustion under an address-space limit, output streams that
fail, and exit statuses. Usage: process_test.py ORVALIS [asan]"""
import os
import pty
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1]
ASAN = len(sys.argv) > 2 and sys.argv[2] == "asan"
failures = 0
passed = 0


def report(ok, name, detail=""):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name}\n  {detail}")


def env():
    e = dict(os.environ)
    e.pop("OrvalisDIR", None)
    # Messages in Chinese, the language these cases expect.
    for k in ("LC_ALL", "LC_MESSAGES"):
        e.pop(k, None)
    e["LANG"] = "zh_CN.UTF-8"
    # On a pseudo-terminal the plain line reader is tested, not the editor.
    e["TERM"] = "dumb"
    return e


def wait_for(p, stream, needle, seconds):
    """Reads from a pipe until needle shows up (or the time is over)."""
    got = b""
    end = time.monotonic() + seconds
    fd = stream.fileno()
    while needle not in got and time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            got += chunk
    return got


# ---- Ctrl-C over a pipe: the running code stops, the session goes on.
# Each program is preceded by a line printing "go" (standard output is flushed
# before the next line is read), so the signal lands while it runs.
INTERRUPTIBLE = [
    ("while", '(while true)'),
    ("while with body", '(setq n 0) (while true (inc n))'),
    ("doWhile", '(doWhile true)'),
    ("dotimes", '(dotimes (i 1e18))'),
    ("for", '(for (i 1 1e15) (+ i 1))'),
    ("c_for", '(c_for ((setq i 0) true (inc i)))'),
    ("dolist over a long list", '(dolist (x (sequence 1 5000000)) (dolist (y (sequence 1 100))))'),
    ("recursion", '(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))) (fib 100)'),
    ("tail loop with recur", '(define (g x) (recur (+ x 1))) (g 0)'),
    ("inside catch", '(catch (while true) (quote e))'),
    ("catch in a loop", '(while true (catch (while true) (quote e)))'),
    ("sort with a slow comparison",
     '(sort (sequence 1 200000) (fn (a b) (dotimes (i 200)) (< a b)))'),
    ("map over a long list", '(map (fn (x) (dotimes (i 100)) x) (sequence 1 10000000))'),
    ("big-integer division", '(length (string (/ a b)))',
     '(length (string (setq a (bigint (dup "7" 3000000)) b (bigint (dup "3" 1000000)))))'),
    ("infix loop", 'while (true) { 1 }'),
]


def interrupt_case(name, program, setup=""):
    p = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env())
    try:
        p.stdin.write((setup + "\n" if setup else "").encode() + b'(println "go")\n' + program.encode() + b"\n")
        p.stdin.flush()
        got = wait_for(p, p.stdout, b"go\n", 10)
        time.sleep(0.2)
        p.send_signal(signal.SIGINT)
        p.stdin.write(b'(println "after " (+ 1 2))\n')
        p.stdin.close()
        p.stdin = None
        out, err = p.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        report(False, f"interrupt {name}", "still running 20 s after SIGINT")
        return
    out = got + out
    ok = b"after 3" in out and b"SIGINT" in err and p.returncode == 1
    report(ok, f"interrupt {name}", f"status {p.returncode} out {out[-200:]!r} err {err[-300:]!r}")


for case in INTERRUPTIBLE:
    interrupt_case(*case)

# A script's own handler for signal 2 runs instead of the error; it may throw.
def handler_case():
    prog = (b'(signal 2 (fn (s) (println "handler " s) (throw "out")))\n'
            b'(println "go")\n(setq r (catch (while true)))\n(println "caught " r)\n')
    p = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env())
    p.stdin.write(prog)
    p.stdin.flush()
    got = wait_for(p, p.stdout, b"go\n", 10)
    time.sleep(0.2)
    p.send_signal(signal.SIGINT)
    p.stdin.close()
    p.stdin = None
    try:
        out, err = p.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        report(False, "script handler for signal 2", "still running")
        return
    out = got + out
    ok = b"handler 2\n" in out and b"caught out\n" in out and err == b"" and p.returncode == 0
    report(ok, "script handler for signal 2", repr((p.returncode, out, err)))


handler_case()


def idle_prompt_case():
    """Ctrl-C while the REPL waits for input (a pipe) reports 101 and keeps reading."""
    p = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env())
    p.stdin.write(b'(println "ready")\n')
    p.stdin.flush()
    got = wait_for(p, p.stdout, b"ready\n", 10)
    time.sleep(0.1)
    p.send_signal(signal.SIGINT)
    time.sleep(0.2)
    p.stdin.write(b"(+ 20 22)\n")
    p.stdin.close()
    p.stdin = None
    out, err = p.communicate(timeout=20)
    out = got + out
    report(out.endswith(b"42\n") and b"SIGINT" in err, "interrupt while waiting for input", repr((out, err)))


idle_prompt_case()


def terminal_case():
    """On a terminal: the prompt comes back after Ctrl-C and the session is intact."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(BIN, [BIN], env())

    def read_until(needle, seconds=10):
        got = b""
        end = time.monotonic() + seconds
        while needle not in got and time.monotonic() < end:
            r, _, _ = select.select([fd], [], [], 0.05)
            if r:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                got += chunk
        return got

    transcript = read_until(b"> ")
    os.write(fd, b"(setq kept 5)\n")
    transcript += read_until(b"5\r\n")
    transcript += read_until(b"> ")
    os.write(fd, b"(while true)\n")
    time.sleep(0.3)
    os.write(fd, b"\x03")
    first = read_until(b"SIGINT")
    first += read_until(b"> ")
    os.write(fd, b"(* kept 2)\n")
    second = read_until(b"10")
    os.write(fd, b"\x04")
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    ok = b"SIGINT" in first and b"10" in second and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 1
    report(ok, "interrupt on a terminal", repr((first, second, status)))


terminal_case()


# ---- memory exhaustion: error 1, the session and its values survive.
# Under a 1 GB address-space limit. AddressSanitizer reserves terabytes of
# shadow address space at start-up, so it cannot run under such a limit at
# all; its build runs the cases whose one oversized request the sanitizer's
# allocator refuses (returning null) instead.
MEMORY_LIMIT = 1 << 30
EXHAUSTING = [
    ("explode of a long string", '(length (explode (dup "x" 100000000)))'),
    ("replace with a huge result", '(length (replace "x" (dup "x" 10000000) (dup "yy" 100)))'),
    ("pack with huge counts", '(length (pack "n268435456n268435456n268435456n268435456"))'),
    ("string growth in a loop", '(setq s "x") (while true (setq s (append s s))) nil'),
]
SINGLE_REQUEST = [
    ("dup beyond any memory", '(length (dup "x" 5000000000))'),
    ("dup of a long text", '(length (dup (dup "x" 1000) 10000000))'),
]


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


def memory_case(name, program, asan_options=None):
    e = env()
    if asan_options:
        e["ASAN_OPTIONS"] = asan_options
    stdin = ('(setq kept (list 1 "two" 3))\n' + program + '\n(println "still " kept (+ 1 2))\n').encode()
    p = subprocess.run([BIN], input=stdin, capture_output=True, timeout=120, env=e,
                       preexec_fn=None if asan_options else limit_memory)
    errs = p.stderr.decode(errors="replace")
    ok = (p.returncode == 1 and 'still (1 "two" 3)3' in p.stdout.decode(errors="replace")
          and ("ERR" in errs or "错误" in errs) and ("内存不足" in errs) and "terminate" not in errs)
    report(ok, f"out of memory: {name}", repr((p.returncode, p.stdout[-200:], errs[-300:])))


if ASAN:
    for name, program in SINGLE_REQUEST:
        memory_case(name, program, "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=0")
else:
    for name, program in EXHAUSTING + SINGLE_REQUEST:
        memory_case(name, program)
    # A catch takes error 1 like any other error.
    p = subprocess.run([BIN], input=b'(setvar "ERR" 0)\n(catch (explode (dup "x" 100000000)) (quote e))\n'
                       b'(println (find "not enough memory" e) " " (+ 1 2))\n',
                       capture_output=True, timeout=120, env=env(), preexec_fn=limit_memory)
    report(p.returncode == 0 and b"5 3\n" in p.stdout and p.stderr == b"", "catch of error 1",
           repr((p.returncode, p.stdout[-100:], p.stderr[-200:])))

# ---- streams and exit statuses


def run(args, stdin=b"", **kw):
    return subprocess.run([BIN] + args, input=stdin, capture_output=True, timeout=60, env=env(), **kw)


# Reports and results keep their order when both streams share one pipe.
p = subprocess.run([BIN], input=b'(println "a")\n(sym)\n(println "b")\n', stdout=subprocess.PIPE,
                   stderr=subprocess.STDOUT, timeout=60, env=env())
report(p.stdout == 'a\n"a"\n错误: 缺少参数 sym\nb\n"b"\n'.encode() and p.returncode == 1, "report order on a shared pipe", repr(p.stdout))

# A full device: the run ends with status 1 and a message instead of success.
for name, args, stdin in [("-e", ["-e", "(println 1)"], b""), ("REPL", [], b"(println 1)\n")]:
    with open("/dev/full", "wb") as full:
        p = subprocess.run([BIN] + args, input=stdin, stdout=full, stderr=subprocess.PIPE, timeout=60, env=env())
    report(p.returncode == 1 and b"standard output" in p.stderr, f"write error on a full device ({name})",
           repr((p.returncode, p.stderr)))

# A reader that goes away (SIGPIPE ignored): status 1 and a message, not an endless loop.
p = subprocess.Popen([BIN, "-e", "(dotimes (i 100000000) (println i))"], stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, env=env(),
                     preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
p.stdout.read(100)
p.stdout.close()
try:
    err = p.stderr.read()
    p.wait(timeout=60)
    report(p.returncode == 1 and b"standard output" in err, "write error on a closed pipe", repr((p.returncode, err)))
except subprocess.TimeoutExpired:
    p.kill()
    report(False, "write error on a closed pipe", "still running")

# Many lines go out in large writes (a block buffer on a pipe).
p = run(["-e", "(dotimes (i 200000) (println i))"])
report(p.returncode == 0 and p.stdout.count(b"\n") == 200001, "200,000 lines through the buffer", repr(p.stdout[-40:]))

# ---- a file that loads itself ends with 97 after a modest depth
with tempfile.TemporaryDirectory() as tmp:
    selfload = os.path.join(tmp, "self.lsp")
    with open(selfload, "w") as f:
        f.write(f'(load "{selfload}")\n')
    p = run([], f'(setvar "ERR" 0)\n(load "{selfload}")\n(+ 1 2)\n'.encode())
    report(p.returncode == 1 and p.stdout.endswith(b"3\n")
           and p.stderr == f"ERR: nesting level to deep in function load\n  at {selfload}:1\n".encode(),
           "self-loading file", repr((p.returncode, p.stdout[-80:], p.stderr[-200:])))

# ---- deep recursion ends in error 3; the stack it leaves is clean (the
# sanitizer build reports nothing afterwards)
with tempfile.TemporaryDirectory() as tmp:
    helper = os.path.join(tmp, "helper.lsp")
    with open(helper, "w") as f:
        f.write("(define (helper-sum l) (apply + l))\n")
    program = (f'(setvar "ERR" 0)\n(define (deep n) (+ 1 (deep n)))\n(deep 1)\n'
               f'(catch (deep 1) (quote e))\n(define (deep-sort n) (sort (list 3 1 2) (fn (a b) (deep-sort n))))\n'
               f'(deep-sort 1)\n(load "{helper}")\n(println (helper-sum (sort (sequence 1 100) >)))\n')
    p = run([], program.encode())
    errs = p.stderr.decode(errors="replace")
    ok = (p.stdout.endswith(b"5050\n5050\n") and errs.count("call or result stack overflow") == 2
          and "AddressSanitizer" not in errs.replace("WARNING: ASan is ignoring", "")
          and "runtime error" not in errs)
    report(ok, "deep recursion ends in error 3", repr((p.returncode, p.stdout[-100:], errs[-600:])))

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
