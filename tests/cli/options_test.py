#!/usr/bin/python3
"""Command-line options: usage, version, syntax check, translation, unknown
options, and the message language chosen from the locale."""
import glob
import os
import subprocess
import sys
import tempfile

BIN = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
SYNTAX = os.path.join(os.path.dirname(HERE), "syntax")
failures = 0
passed = 0
LANGS = ["lsp", "js", "coffee", "py", "rb", "lua", "php", "pl", "c", "pas", "bas"]


def run(args, stdin=b"", env=None):
    e = dict(os.environ)
    e.pop("OrvalisDIR", None)
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        e.pop(name, None)
    if env:
        e.update(env)
    p = subprocess.run([BIN] + args, input=stdin, capture_output=True, timeout=60, env=e)
    return p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), p.returncode


def expect(name, ok, detail=""):
    global failures, passed
    if ok:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name}: {detail}")


with tempfile.TemporaryDirectory() as tmp:
    def write(name, text):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    # Usage and version print and exit 0 without starting the REPL.
    for args in (["--help"], ["-h"]):
        out, err, rc = run(args, b"(println 99)\n")
        expect(f"{args} usage", rc == 0 and out.startswith("Usage: orvalis") and "--translate FILE --to LANG" in out
               and "99" not in out, f"{rc} {out!r}")
    for args in (["--version"], ["-v"], ["-n", "--version"]):
        out, err, rc = run(args)
        number = int(run(["-e", "version"])[0])
        want = f"orvalis {number // 10000}.{number // 100 % 100}.{number % 100}\n"
        expect(f"{args} version", rc == 0 and out == want, f"{rc} {out!r}")

    # Unknown "--" options are refused with status 2; after a file they are the script's.
    out, err, rc = run(["--colour"], b"(+ 1 2)\n")
    expect("unknown option", rc == 2 and out == "" and "unknown option --colour" in err, f"{rc} {out!r} {err!r}")
    args_script = write("args.lsp", "(println (mainArgs -1))\n(exit 0)\n")
    out, err, rc = run([args_script, "--verbose"])
    expect("option after a script is its argument", rc == 0 and out == "--verbose\n", f"{rc} {out!r} {err!r}")
    out, err, rc = run(["--", "--bogus", args_script])
    expect("-- ends the options", rc == 0 and out == args_script + "\n", f"{rc} {out!r} {err!r}")
    out, err, rc = run(["-e", "(println 5)", "--bogus"])
    expect("arguments after -e are not options", rc == 0 and out == "5\n5\n", f"{rc} {out!r} {err!r}")
    for args in (["--check"], ["--translate", args_script], ["--translate", args_script, "--to", "cobol"],
                 ["--check", os.path.join(tmp, "missing.lsp")]):
        out, err, rc = run(args)
        expect(f"{args} usage error", rc == 2 and out == "" and "orvalis --help" in err, f"{rc} {out!r} {err!r}")

    # --check: parse only (nothing runs); the first syntax error as file:line:column with the line and a caret.
    good = write("good.lsp", '(println "ran")\n(define (f x)\n  (* x 2))\n')
    out, err, rc = run(["--check", good])
    expect("check good file", rc == 0 and out == "" and err == "", f"{rc} {out!r} {err!r}")
    bad = write("bad.py", "x = 1\ny = (2 +\n")
    out, err, rc = run(["--check", bad])
    expect("check python error", rc == 1 and out == "" and err.startswith(bad + ":2:") and "y = (2 +" in err
           and err.rstrip().endswith("^"), f"{rc} {out!r} {err!r}")
    bad = write("bad.lsp", '(println "x")\n\n  (+ 1 (* 2 3)\n')
    out, err, rc = run(["--check", bad])
    expect("check lisp error at the end", rc == 1 and err.startswith(bad + ":4:1: "), f"{rc} {out!r} {err!r}")

    # --translate: the program in every syntax runs with the original's output.
    prog = write("prog.lsp", """(define (fact n) (if (< n 2) 1 (* n (fact (- n 1)))))
(setq total 0)
(dolist (i '(1 2 3 4)) (setq total (+ total (fact i))))
(println "total " total)
(define (sign x) (cond ((< x 0) "neg") ((= x 0) "zero") (true "pos")))
(println (sign -3) " " (sign 0) " " (sign 9))
(setq i 0)
(while (< i 3) (print i) (++ i))
(println)
""")
    want = "total 33\nneg zero pos\n012\n"
    for lang in LANGS + ["JavaScript", ".py", "Ruby"]:
        out, err, rc = run(["--translate", prog, "--to", lang])
        ext = lang.lstrip(".").lower()
        ext = {"javascript": "js", "ruby": "rb"}.get(ext, ext)
        target = write("prog_out." + ext, out)
        got, err2, rc2 = run([target])
        expect(f"translate to {lang}", rc == 0 and got == want, f"{rc} {err!r} ran: {got!r} {err2!r}\n{out}")
    out, err, rc = run(["--translate", bad, "--to", "js"])
    expect("translate syntax error", rc == 1 and out == "" and err.startswith(bad + ":4:1: "), f"{rc} {out!r} {err!r}")

    # Every sample program that parses alone reads back from Lisp with the same output.
    for src in sorted(glob.glob(os.path.join(SYNTAX, "*", "*"))):
        if run(["--check", src])[2] != 0:
            continue
        original = run([src])[0]
        out, err, rc = run(["--translate", src, "--to", "lisp"])
        got = run([write("back.lsp", out)])[0]
        expect(f"{os.path.relpath(src, SYNTAX)} to Lisp", rc == 0 and got == original, f"{rc} {err!r}\n{got!r}\n{original!r}")

    # The message language follows LC_ALL, then LC_MESSAGES, then LANG; setvar still switches.
    zh = "错误: 缺少参数 sym\n"
    en = "ERR: missing argument in function sym\n"
    cases = [
        ({}, en),
        ({"LANG": "zh_CN.UTF-8"}, zh),
        ({"LANG": "en_US.UTF-8"}, en),
        ({"LANG": "zh_TW.UTF-8", "LC_MESSAGES": "C"}, en),
        ({"LANG": "C", "LC_MESSAGES": "zh_CN.UTF-8"}, zh),
        ({"LC_ALL": "zh_CN.GB18030", "LANG": "C"}, zh),
        ({"LC_ALL": "fr_FR.UTF-8", "LC_MESSAGES": "zh_CN.UTF-8"}, en),
    ]
    for env, message in cases:
        out, err, rc = run([], b"(sym)\n", env)
        expect(f"locale {env}", err == message, f"{err!r}")
    out, err, rc = run([], b'(setvar "ERR" 1)\n(sym)\n', {"LANG": "C"})
    expect("setvar to Chinese", out == "true\n" and err == zh, f"{out!r} {err!r}")

    # An error reaching top level from a loaded file adds the file and the first
    # line of the top-level item; the message itself is unchanged.
    inner = write("inner.lsp", '(define (g x)\n  (+ x 1))\n\n; a comment\n(g\n  nil)\n')
    outer = write("outer.lsp", f'(catch (load "{inner}") \'e)\n(println "caught")\n\n(load "{inner}")\n')
    err_msg = "ERR: value expected in function + : x\ncalled from user defined function g\n"
    out, err, rc = run([inner])
    expect("place of a multi-line item", err == err_msg + f"  at {inner}:5\n" and rc == 255, f"{rc} {err!r}")
    again = write("again.lsp", f'(catch (load "{inner}") \'e)\n(define (g x) (+ x 1))\n(g nil)\n')
    out, err, rc = run([again])
    expect("same message later in the outer file", err == "ERR: value expected in function + : x\ncalled from user defined function g\n"
           + f"  at {again}:3\n", f"{err!r}")
    out, err, rc = run([outer])
    expect("innermost file named", out == "caught\n" and err == err_msg + f"  at {inner}:5\n", f"{out!r} {err!r}")
    out, err, rc = run([], f'(load "{inner}")\n(catch (load "{inner}") \'e)\n(sym)\n'.encode(), {"LANG": "zh_CN.UTF-8"})
    expect("REPL load, then no stale place", err.count("位置") == 1 and f"  位置 {inner}:5\n" in err
           and err.endswith("错误: 缺少参数 sym\n") and out.endswith("nil\n"), f"{out!r} {err!r}")
    # A syntax error while loading names file:line:column and shows the line
    # with a caret; the message itself is unchanged.
    bad_py = write("late.py", "x = 1\ny = x +\n")
    out, err, rc = run(["-e", f'(load "{bad_py}")'])
    expect("syntax error while loading", err.endswith(f"  at {bad_py}:2:8\n  y = x +\n         ^\n"), f"{err!r}")
    out, err2, rc = run(["-e", f'(println (catch (load "{bad_py}") \'e) " " e)'])
    expect("catch gets the message only", "at " not in out and out.startswith("nil ERR: missing ;"), f"{out!r} {err2!r}")
    bad_lsp = write("late.lsp", '(println 1)\n(define (f x)\n\t(+ x 1)))\n')
    out, err, rc = run([bad_lsp])
    expect("syntax error in a script", out == "1\n" and rc == 255 and
           err.endswith(f"  at {bad_lsp}:3:11\n  \t(+ x 1)))\n  \t         ^\n"), f"{rc} {out!r} {err!r}")

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
