#!/usr/bin/python3
"""The console REPL on a terminal, driven through tmux: line editing,
multi-line input, completion, history across two sessions, Ctrl-C at the
prompt and in a running loop, Ctrl-D."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1])
if not shutil.which("tmux"):
    print("tmux not installed")
    sys.exit(77)

failures = 0
passed = 0


def expect(name, ok, detail=""):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name}: {detail}")


with tempfile.TemporaryDirectory() as tmp:
    sock = os.path.join(tmp, "tmux.sock")
    home = os.path.join(tmp, "home")
    os.mkdir(home)

    def tmux(*args):
        return subprocess.run(["tmux", "-S", sock] + list(args), capture_output=True, text=True, timeout=10).stdout

    def start(session):
        cmd = f"env HOME={home} LANG=C TERM=xterm {BIN}; echo exited $?; sleep 30"
        tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "40", cmd)
        wait_for(session, "> ")

    def screen(session):
        return tmux("capture-pane", "-p", "-t", session)

    def wait_for(session, text, timeout=5.0):
        end = time.time() + timeout
        while time.time() < end:
            s = screen(session)
            if text in s:
                return s
            time.sleep(0.05)
        return screen(session)

    def keys(session, *k):
        tmux("send-keys", "-t", session, *k)

    try:
        # First session: editing, a multi-line definition, completion, Ctrl-D.
        start("one")
        keys("one", "(+ 10 20)", "Left", "BSpace", "BSpace", "40", "Home", "Right", "Delete", "-", "Enter")
        s = wait_for("one", "\n-30\n")
        expect("edited line", "> (- 10 40)\n-30\n" in s, s)
        keys("one", "(define (twice x)", "Enter")
        keys("one", "  (* 2 x))", "Enter")
        keys("one", "C-a", "(twice 21)", "Enter")
        s = wait_for("one", "\n42\n")
        expect("multi-line define", "> (define (twice x)\n  (* 2 x))\n" in s and "\n42\n" in s, s)
        keys("one", "(printl", "Tab")
        keys("one", '"done")', "Enter")
        s = wait_for("one", "\ndone\n")
        expect("built-in completed", '> (println "done")\ndone\n' in s, s)
        keys("one", "(setq Shapes:radius 3)", "Enter", "(* Shapes:rad", "Tab", "2)", "Enter")
        s = wait_for("one", "\n6\n")
        expect("context member completed", "(* Shapes:radius 2)\n6\n" in s, s)
        keys("one", "(twi", "Tab", "5)", "Enter")
        s = wait_for("one", "\n10\n")
        expect("own symbol completed", "(twice 5)\n10\n" in s, s)
        keys("one", "C-d")
        s = wait_for("one", "exited ")
        expect("Ctrl-D exits", "exited 0" in s, s)

        hist = os.path.join(home, ".orvalis_history")
        mode = stat.S_IMODE(os.stat(hist).st_mode) if os.path.exists(hist) else None
        expect("history file owner-only", mode == 0o600, oct(mode) if mode is not None else "missing")

        # Second session: the previous session's lines come back with Up.
        start("two")
        keys("two", "Up", "Up", "Up", "Enter")
        wait_for("two", "\n3\n")
        keys("two", "Up", "Up", "Up", "Enter")
        s = wait_for("two", "\n6\n")
        expect("history across sessions", "> (setq Shapes:radius 3)\n3\n> (* Shapes:radius 2)\n6\n" in s, s)
        keys("two", "C-d")
        wait_for("two", "exited ")

        # The history file stays capped however long it was.
        with open(hist, "w") as f:
            f.write("_HiStOrY_V2_\n" + "".join(f"(+\\040{i}\\0401)\n" for i in range(1500)))
        start("three")
        keys("three", "Up", "Enter")
        s = wait_for("three", "\n1500\n")
        expect("long history read", "> (+ 1499 1)\n1500\n" in s, s)
        keys("three", "(+ 2 2)", "Enter", "C-d")
        wait_for("three", "exited ")
        with open(hist) as f:
            lines = f.read().splitlines()
        expect("history capped", 900 <= len(lines) <= 1001 and lines[-1] == "(+\\0402\\0402)", f"{len(lines)} {lines[-1:]}")
        # Ctrl-C drops the line being typed (also a block being collected) and
        # stops a running loop; each time a fresh prompt reads the next line.
        start("four")
        keys("four", "(+ 1 2", "C-c")
        wait_for("four", "SIGINT")
        keys("four", "(+ 5 5)", "Enter")
        s = wait_for("four", "\n10\n")
        expect("Ctrl-C at the prompt", "\n10\n" in s and "\n3\n" not in s and s.count("received SIGINT") == 1, s)
        keys("four", "(define (f x)", "Enter", "C-c")
        time.sleep(0.2)
        keys("four", "(+ 6 6)", "Enter")
        s = wait_for("four", "\n12\n")
        expect("Ctrl-C inside a block", "\n12\n" in s and s.count("received SIGINT") == 2, s)
        keys("four", "(setq n 0)", "Enter", "(while true (++ n))", "Enter")
        time.sleep(0.5)
        keys("four", "C-c")
        time.sleep(0.2)
        keys("four", "(> n 0)", "Enter")
        s = wait_for("four", "\ntrue\n")
        expect("Ctrl-C stops a loop", "\ntrue\n" in s and s.count("received SIGINT") == 3, s)
        keys("four", "C-c", "C-c")
        time.sleep(0.2)
        keys("four", "(+ 7 7)", "Enter")
        s = wait_for("four", "\n14\n")
        expect("two Ctrl-C do not end the REPL", "\n14\n" in s and "exited" not in s, s)
        keys("four", "C-d")
        s = wait_for("four", "exited ")
        expect("Ctrl-D after Ctrl-C exits", "exited " in s, s)
        # Error reports are red on a terminal, plain where TERM is dumb.
        bad = os.path.join(tmp, "bad.lsp")
        with open(bad, "w") as f:
            f.write("(println 1)\n(+ 1 2))\n")
        for term, coloured in (("xterm", True), ("dumb", False)):
            session = "colour-" + term
            tmux("new-session", "-d", "-s", session, "-x", "120", "-y", "20",
                 f"env LANG=C TERM={term} {BIN} {bad}; echo exited $?; sleep 30")
            wait_for(session, "exited ")
            raw = tmux("capture-pane", "-p", "-e", "-t", session)
            line = next((l for l in raw.splitlines() if "ERR:" in l), "")
            expect(f"error colour with TERM={term}", ("\x1b[" in line) == coloured and f"{bad}:2:9" in raw, repr(raw))
    finally:
        tmux("kill-server")

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
