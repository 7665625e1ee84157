#!/usr/bin/python3
"""Process-level checks of the timer, readKey, signals and children: runs the
orvalis binary over pipes and a pseudo-terminal, every wait bounded in time."""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import termios
import time

BIN = sys.argv[1]
failures = 0
passed = 0


def check(name, ok, detail=""):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name} {detail}")


class Repl:
    """The REPL over pipes; output collected with the monotonic time it came."""

    def __init__(self):
        env = dict(os.environ)
        env.pop("OrvalisDIR", None)
        self.p = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, env=env)
        self.out = b""

    def send(self, text):
        self.p.stdin.write(text.encode())
        self.p.stdin.flush()

    def wait_for(self, pattern, timeout):
        """Monotonic time at which pattern appeared in new output, or None."""
        end = time.monotonic() + timeout
        rx = re.compile(pattern.encode())
        while True:
            m = rx.search(self.out)
            if m:
                self.out = self.out[m.end():]
                return time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                return None
            r, _, _ = select.select([self.p.stdout], [], [], left)
            if r:
                chunk = os.read(self.p.stdout.fileno(), 65536)
                if not chunk:
                    m = rx.search(self.out)
                    return time.monotonic() if m else None
                self.out += chunk

    def quiet_for(self, pattern, seconds):
        """True when pattern does not appear within the given time."""
        return self.wait_for(pattern, seconds) is None

    def close(self):
        try:
            self.p.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
        self.p.stdout.close()
        return self.p.returncode


# ---- timer: fires once, near its deadline on the monotonic clock, while the REPL waits
r = Repl()
r.send('(define (tick) (println "tick-fired"))\n')
r.wait_for("Lambda", 10)
r.send("(timer tick 0.5)\n")
t0 = r.wait_for(r"0\.5\n", 5)   # printed right after the timer started
check("timer result", t0 is not None, repr(r.out))
t0 = t0 or time.monotonic()
fired = r.wait_for("tick-fired", 5)
check("timer fires", fired is not None)
if fired is not None:
    check("timer on time", abs(fired - t0 - 0.5) < 0.1, f"after {fired - t0:.3f}s")
check("timer fires once", r.quiet_for("tick-fired", 0.7))
# the handler and the elapsed seconds since the start
r.send("(timer)\n")
check("timer handler", r.wait_for(r"\$timer\n", 5) is not None, repr(r.out))
r.send("(> (timer tick) 1.0)\n")
check("timer elapsed", r.wait_for("true\n", 5) is not None, repr(r.out))

# a second timer replaces the pending one
r.send("(timer tick 0.3) (timer tick 0.8)\n")
t0 = r.wait_for(r"0\.8\n", 5) or time.monotonic()
fired = r.wait_for("tick-fired", 5)
check("replaced timer fires", fired is not None)
if fired is not None:
    check("replaced timer on the new deadline", abs(fired - t0 - 0.8) < 0.1, f"after {fired - t0:.3f}s")
check("replaced timer fires once", r.quiet_for("tick-fired", 0.5))

# falling due during an evaluation: the handler runs after it, once
t0 = time.monotonic()
r.send('(timer tick 0.1) (system "sleep 0.5") (println "busy-done")\n')
fired = r.wait_for("tick-fired", 5)
check("pending timer runs after the busy form", fired is not None and fired - t0 >= 0.45, repr(r.out))
check("then the next form", r.wait_for("busy-done", 5) is not None, repr(r.out))
check("pending timer once", r.quiet_for("tick-fired", 0.4))

# nothing positive starts nothing; huge intervals do not overflow
r.send("(timer tick -1)\n")
check("negative interval", r.wait_for(r"-1\.0\n", 5) is not None, repr(r.out))
r.send("(timer tick 0.0001)\n")
check("under a millisecond", r.wait_for(r"^0\.0\n", 5) is not None, repr(r.out))
r.send("(timer tick 100000)\n")
check("interval over a day", r.wait_for(r"100000\.0\n", 5) is not None, repr(r.out))
r.send("(timer tick 1e300)\n")
check("huge interval", r.wait_for(r"\n", 5) is not None, repr(r.out))
check("long timers stay quiet", r.quiet_for("tick-fired", 0.5))
r.send("(timer 5)\n")
check("bad handler", r.wait_for("64|无效参数|invalid parameter", 5) is not None, repr(r.out))
r.send("(timer nil 0.1) (+ 40 2)\n")
check("no handler", r.wait_for("42\n", 5) is not None and r.quiet_for("tick-fired", 0.4), repr(r.out))
# an error in the handler is reported; the REPL carries on
r.send('(define (bad) (sym)) (timer bad 0.1)\n')
check("handler error reported", r.wait_for("sym", 5) is not None, repr(r.out))
r.send("(+ 1 2)\n")
check("repl after handler error", r.wait_for("3\n", 5) is not None, repr(r.out))
check("timer repl exit", r.close() == 1)

# ---- readKey from a pipe: the next input byte, nil at the end
r = Repl()
r.send("(println (readKey))\nZ(println 5)\n")
check("readKey from pipe", r.wait_for(r"90\n", 5) is not None, repr(r.out))
check("rest of the line", r.wait_for(r"5\n", 5) is not None, repr(r.out))
r.send("(println (readKey))\n")
r.p.stdin.close()
check("readKey at end", r.wait_for(r"nil\n", 5) is not None, repr(r.out))
r.p.wait(timeout=10)
r.p.stdout.close()

# ---- readKey on a terminal: one key, no echo, the terminal restored at once
pid, fd = pty.fork()
if pid == 0:
    os.environ.pop("OrvalisDIR", None)
    # The terminal modes readKey sets are checked, not the line editor's.
    os.environ["TERM"] = "dumb"
    os.execv(BIN, [BIN])
out = b""


def pty_wait(pattern, timeout):
    global out
    end = time.monotonic() + timeout
    while not re.search(pattern, out):
        left = end - time.monotonic()
        if left <= 0:
            return False
        rd, _, _ = select.select([fd], [], [], left)
        if rd:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return False
            if not chunk:
                return False
            out += chunk
    return True


check("pty prompt", pty_wait(rb"> ", 5), repr(out))
os.write(fd, b'(println "k=" (readKey))\n')
time.sleep(0.3)
raw = termios.tcgetattr(fd)
check("readKey turns echo off", not (raw[3] & termios.ECHO) and not (raw[3] & termios.ICANON))
out = b""
os.write(fd, b"q")
check("readKey on terminal", pty_wait(rb"k=113", 5), repr(out))
check("key not echoed", b"q" not in out.split(b"k=113")[0], repr(out))
time.sleep(0.1)
cooked = termios.tcgetattr(fd)
check("terminal restored", bool(cooked[3] & termios.ECHO) and bool(cooked[3] & termios.ICANON))
# Ctrl-C while waiting for a key: the interrupt error, terminal restored
os.write(fd, b"(readKey)\n")
time.sleep(0.3)
os.kill(pid, signal.SIGINT)
check("readKey interrupted", pty_wait("SIGINT".encode(), 5), repr(out))
time.sleep(0.1)
check("terminal restored after interrupt", bool(termios.tcgetattr(fd)[3] & termios.ECHO))
# a fatal signal while waiting restores the terminal before the process ends
os.write(fd, b"(readKey)\n")
time.sleep(0.3)
os.kill(pid, signal.SIGTERM)
_, status = os.waitpid(pid, 0)
check("killed by SIGTERM", os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM, str(status))
try:
    check("terminal restored before death", bool(termios.tcgetattr(fd)[3] & termios.ECHO))
except termios.error:
    pass  # the terminal went away with the process
os.close(fd)

# ---- Ctrl-C ends a semaphore wait; the REPL carries on
r = Repl()
r.send('(println "ready")\n')
check("repl ready", r.wait_for("ready", 10) is not None)
r.send("(semaphore (semaphore) -1)\n")
time.sleep(0.3)
r.p.send_signal(signal.SIGINT)
check("semaphore wait interrupted", r.wait_for("SIGINT", 5) is not None, repr(r.out))
r.send("(+ 1 2)\n")
check("repl after interrupt", r.wait_for(r"3\n", 5) is not None, repr(r.out))
# a signal handler runs while the wait goes on, then the wait ends normally
r.send('(signal 10 (fn (s) (println "usr1=" s))) (setq m (semaphore))\n')
r.wait_for(r"\n", 5)
r.send('(exec (string "(sleep 0.4; /usr/bin/python3 -c \'import os; os.eventfd_write(" m ", 1)\') >/dev/null 2>&1 &")) (setq w (semaphore m -1)) (println "waited=" w)\n')
time.sleep(0.2)
r.p.send_signal(signal.SIGUSR1)
check("handler during wait", r.wait_for("usr1=10", 5) is not None, repr(r.out))
check("wait completes", r.wait_for("waited=true", 5) is not None, repr(r.out))
check("semaphore repl exit", r.close() == 1)

# ---- children inherit pipes, semaphores and pages, nothing the interpreter keeps
r = Repl()
r.send('(define (h) 1) (timer h 0.05) (setq p (pipe)) (setq m (semaphore)) (setq s (share))\n')
time.sleep(0.3)
r.send('(map println (exec "ls -l /proc/self/fd"))\n')
time.sleep(0.5)
r.wait_for("never-there", 0.2)
listing = r.out.decode(errors="replace")
targets = sorted(set(re.findall(r' (\d+) -> ([^"\n]*)', listing)))
kinds = [t for _, t in targets]
check("child has the pipe", sum(1 for k in kinds if k.startswith("pipe:")) >= 2, listing)
check("child has the semaphore", any("eventfd" in k for k in kinds), listing)
check("child has the page", any("memfd:orvalis-share" in k for k in kinds), listing)
unexpected = [f"{n} -> {k}" for n, k in targets
              if int(n) > 2 and not (k.startswith("pipe:") or "eventfd" in k or "memfd:orvalis-share" in k
                                     or k.startswith("/proc/"))]
check("child has nothing else", not unexpected, str(unexpected))
# only the script's eventfd: the REPL's own wake-up descriptor stays home
check("one eventfd only", sum(1 for k in kinds if "eventfd" in k) == 1, listing)
r.close()

# ---- a child killed by destroy leaves no zombie; the REPL's own children all end
r = Repl()
r.send('(setq c (process "sleep 30")) (println "pid=" c)\n')
r.wait_for("pid=", 5)
r.send('(println "killed=" (destroy c))\n')
check("destroy", r.wait_for("killed=true", 5) is not None, repr(r.out))
r.send('(println "gone=" (exec (string "ps -o stat= -p " c)))\n')
check("no zombie", r.wait_for(r"gone=\(\)", 5) is not None, repr(r.out))
# a child that ends by itself is reaped at the next prompt
r.send('(setq e (process "true")) (system "sleep 0.2")\n')
time.sleep(0.5)
r.send('(println "reaped=" (exec (string "ps -o stat= -p " e)))\n')
check("ended child reaped", r.wait_for(r"reaped=\(\)", 5) is not None, repr(r.out))
r.send('!exit 4\n(println "after-shell")\n')
check("shell line", r.wait_for("after-shell", 5) is not None, repr(r.out))
with open(f"/proc/{r.p.pid}/task/{r.p.pid}/children") as f:
    left = f.read().split()
check("no child left behind", not left, str(left))
check("children repl exit", r.close() == 0)

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
