#!/usr/bin/python3
"""Runs the orvalis binary as a user would and compares output bytes and exit status."""
import os
import subprocess
import sys
import tempfile

BIN = sys.argv[1]
failures = 0
passed = 0


def run(args, stdin=b"", env=None):
    e = dict(os.environ)
    e.pop("OrvalisDIR", None)
    # Messages follow the locale: these cases expect the Chinese ones.
    for name in ("LC_ALL", "LC_MESSAGES"):
        e.pop(name, None)
    e["LANG"] = "zh_CN.UTF-8"
    if env:
        e.update(env)
    p = subprocess.run([BIN] + args, input=stdin, capture_output=True, timeout=60, env=e)
    return p.stdout, p.stderr, p.returncode


def check(name, args, stdin, want_out, want_rc, want_err="", env=None):
    """Results and printed text on standard output, error reports on standard error."""
    global failures, passed
    out, err, rc = run(args, stdin.encode(), env)
    want = want_out.encode()
    want_e = want_err.encode()
    if out != want or err != want_e or rc != want_rc:
        failures += 1
        print(f"FAIL {name}: status {rc} (want {want_rc})\n  got:  {out!r} / {err!r}\n  want: {want!r} / {want_e!r}")
    else:
        passed += 1


with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(tmp, "args.lsp")
    with open(script, "w") as f:
        f.write('(println (mainArgs -1))\n(println "in script")\n(exit 3)\n')
    failing = os.path.join(tmp, "fails.lsp")
    with open(failing, "w") as f:
        f.write('(println "before")\n(sym)\n(println "after")\n')
    inner = os.path.join(tmp, "inner.lsp")
    with open(inner, "w") as f:
        f.write('(print "inner ")\n(exit 6)\n')
    outer = os.path.join(tmp, "outer.lsp")
    with open(outer, "w") as f:
        f.write(f'(define (f) (print "in f ") (exit 5))\n(load "{inner}")\n(println "not reached")\n')
    calls = os.path.join(tmp, "calls.lsp")
    with open(calls, "w") as f:
        f.write('(define (f) (print "in f ") (exit 5))\n(f)\n(println "not reached")\n')
    py = os.path.join(tmp, "prog.PY")
    with open(py, "w") as f:
        f.write("x = 6 * 7\n")

    cases = [
        ("-e separate", ["-e", "(+ 1 2)"], "", "3\n", 0),
        ("-e attached", ["-e(+ 1 2)"], "", "3\n", 0),
        ("-e without text", ["-e"], "", "缺少参数 -e\n", 255),
        ("-e english", ["-e", '(setvar "ERR" 0) (sym)'], "",
         "true\n", 255, "ERR: missing argument in function sym\n"),
        ("-e error exits 255", ["-e", "(/ 1 0)"], "", "", 255, "错误: 被除数为零 / : 0\n"),
        ("-e error with a handler", ["-e", '(errorEvent (fn (n) (println "handled " n))) (/ 1 0)'], "",
         "$error-event\nhandled 80\n", 0),
        ("script with arguments", [script, "argX"], "", "argX\nin script\n", 3),
        ("error in script file", [failing], "", "before\n", 255, f"错误: 缺少参数 sym\n  位置 {failing}:2\n"),
        ("error in script file stops -e", [failing, "-e", "1"], "", "before\n", 255,
         f"错误: 缺少参数 sym\n  位置 {failing}:2\n"),
        ("unreadable file skipped", [os.path.join(tmp, "missing.lsp"), "-e", "1"], "", "1\n", 0),
        ("upper-case extension", [py, "-e", "x"], "", "42\n", 0),
        ("end of input", [], "", "", 0),
        ("end of input after a value", [], "(+ 1 2)\n", "3\n", 0),
        ("end of input inside a block", [], "(+ 1\n", "", 1),
        ("balanced lines joined", [], "(+ 1\n  2)\n", "3\n", 0),
        ("paren inside string", [], '(println ")"\n)\n', ')\n")"\n', 0),
        ("paren inside comment", [], "(+ 1 // )\n 2)\n", "3\n", 0),
        ("paren inside lisp comment", [], "__LISP\n(+ 1 ; )\n 2)\n", "3\n", 0),
        ("command block", [], "[cmd]\n(setq a 5)\n(+ a 1)\n[/cmd]\n", "5\n6\n", 0),
        ("shell line", [], "!echo hi\n", "hi\n", 0),
        ("output before a shell line", [], '(print "a")\n!echo b\n', "a\"a\"\nb\n", 0),
        ("output before a child process", [], '(print "a")\n(system "echo b")\n', "a\"a\"\nb\n0\n", 0),
        ("space after ! evaluates", [], "! 1\n", "nil\n", 0),
        ("setvar switches language", [], '(setvar "ERR" 0)\n(sym)\n', "true\n", 1,
         "ERR: missing argument in function sym\n"),
        ("getvar is case-sensitive", [], '(getvar "err")\n(getvar "ERR")\n', "nil\n1\n", 0),
        ("error then next line", [], "(sym)\n(+ 2 2)\n", "4\n", 1, "错误: 缺少参数 sym\n"),
        ("error caught by catch", [], '(catch (sym) \'e)\n', "nil\n", 0),
        ("reset is not an error", [], "(reset)\n(+ 1 1)\n", "2\n", 0),
        ("orvalis mode infix", [], "x = 1 + 2\nx * 2\n", "3\n6\n", 0),
        ("exit status", [], "(exit 7)\n", "", 7),
        # Wherever exit is written, earlier output is written out first.
        ("exit inside a form", ["-e", '(print "a") (begin (exit 4))'], "", 'a"a"\n', 4),
        ("exit inside a function", [calls], "", "in f ", 5),
        ("exit in a loaded file", [outer], "", "inner ", 6),
        ("exit with a computed code", ["-e", '(print "b") (exit (+ 1 1))'], "", 'b"b"\n', 2),
        ("command event rewrites a line", [],
         '(commandEvent (fn (s) (string s " + 1")))\n__PYTHON\n41\n', "$command-event\n42\n", 0),
        # A request line on the console is never evaluated, in any language;
        # its header lines go with it. Only server mode answers requests.
        ("request line on the console", [], "GET /x HTTP/1.0\r\nHost: (sym)\r\n\r\n(+ 1 2)\n", "3\n", 0,
         "HTTP 请求只在服务器模式中应答: GET /x HTTP/1.0\n"),
        ("request line in Python", [], "__PYTHON\nDELETE /y\n1 + 1\n", "2\n", 0,
         "HTTP 请求只在服务器模式中应答: DELETE /y\n"),
        ("other methods too", [], "OPTIONS /z HTTP/1.1\n\n(+ 2 2)\n", "4\n", 0,
         "HTTP 请求只在服务器模式中应答: OPTIONS /z HTTP/1.1\n"),
        # Built-in names become symbols when first met: counts and listings
        # are the same as if all had been made at start.
        ("built-ins met at run time add no symbols",
         ["-e", '(let ((b 0)) (evalString "1") (setq b (sysInfo 1)) (evalString "(list trim reverse sort nonbuiltin)")'
                ' (println (- (sysInfo 1) b)) (exit))'], "", "1\n", 0),
        # The executable's path, asked of the system when first named.
        ("__filename and __dirname", ["-e", "(println __dirname) __filename"], "",
         f"{os.path.dirname(os.path.realpath(BIN))}\n\"{os.path.dirname(os.path.realpath(BIN))}\"\n"
         f"\"{os.path.realpath(BIN)}\"\n", 0),
        ("listing has built-ins never named", ["-e", '(length (filter (fn (s) (= (string s) "trim")) (symbols)))'],
         "", "1\n", 0),
        # The locale comes from the environment; categories other than
        # LC_CTYPE load on first use and must read the same.
        ("locale from LANG", ["-e", '(list (find "LC_TIME=C.UTF-8" ((setLocale) 0)) (date 0 0 "%B") "\u00e9")'],
         "", '(30 "January" "\u00e9")\n', 0, "", {"LANG": "C.UTF-8"}),
        ("C locale escapes high bytes", ["-e", '"\u00e9"'], "", '"\\195\\169"\n', 0, "", {"LANG": "C"}),
        ("error event runs after an error", [],
         '(errorEvent (fn (n) (println "handled " n)))\n(sym)\n(+ 1 1)\n', "$error-event\nhandled 40\n2\n", 1),
    ]
    for c in cases:
        check(*c)

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
