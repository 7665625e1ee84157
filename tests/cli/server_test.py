#!/usr/bin/python3
"""Server mode and netEval against real peers on loopback: raw python3
sockets for what curl will not send (a table of hostile paths under
HTTP/0.9, 1.0 and 1.1 with LF and CR LF), curl for ordinary requests, a
python3 fake node that records netEval's bytes and sends scripted replies,
and two engine processes. Every wait is bounded."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.path.abspath(sys.argv[1])
failures = 0
passed = 0


def check(name, got, want):
    global failures, passed
    if got != want:
        failures += 1
        print(f"FAIL {name}\n  got:  {got!r}\n  want: {want!r}")
    else:
        passed += 1


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


class Server:
    """An engine in server mode in its own document root."""

    def __init__(self, root, env=None, prelude=""):
        self.port = free_port()
        self.root = root
        with open(os.path.join(root, "start.lsp"), "w") as f:
            f.write(f"{prelude}__EVALSERVER{self.port}\n")
        e = dict(os.environ)
        for k in list(e):
            if k.startswith("ORVALIS_"):
                del e[k]
        if env:
            e.update(env)
        self.proc = subprocess.Popen([BIN, "start.lsp"], cwd=root, env=e, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("server did not start")

    def stop(self, signal_=None, want_status=None, want_err=b""):
        if signal_:
            self.proc.send_signal(signal_)
        else:
            self.proc.terminate()
        try:
            out, err = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        # A sanitizer report would show on standard error.
        check("server standard error", err[-2000:], want_err)
        if want_status is not None:
            check("server exit status", self.proc.returncode, want_status)


def exchange(port, data, timeout=10, shut=False):
    """Sends bytes, returns everything until the server closes."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(data)
    except (BrokenPipeError, ConnectionResetError):
        pass
    if shut:
        s.shutdown(socket.SHUT_WR)
    out = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            out += chunk
    except socket.timeout:
        out += b"<timeout>"
    except ConnectionResetError:
        # Refused before the whole request was read: the answer may be lost.
        out += b"<reset>"
    s.close()
    return out


def status(resp):
    line = resp.split(b"\r\n", 1)[0]
    parts = line.split(b" ")
    return int(parts[1]) if len(parts) > 1 and line.startswith(b"HTTP/1.0 ") and parts[1].isdigit() else line


def body(resp):
    return resp.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in resp else None


def orv(code, env=None, timeout=30):
    e = dict(os.environ)
    for k in list(e):
        if k.startswith("ORVALIS_"):
            del e[k]
    if env:
        e.update(env)
    p = subprocess.run([BIN, "-e", f'(begin (setvar "ERR" 0) {code} (exit 0))'], capture_output=True, timeout=timeout, env=e)
    check(f"client exit of {code[:50]}", (p.returncode, p.stderr[-2000:]), (0, b""))
    return p.stdout


def curl(*args):
    p = subprocess.run(["curl", "-s", "--max-time", "10", *args], capture_output=True, timeout=20)
    return p.stdout


top = tempfile.mkdtemp(prefix="orv-server-")
root = os.path.join(top, "root")
os.mkdir(root)
with open(os.path.join(top, "outside.txt"), "w") as f:
    f.write("SECRET\n")
with open(os.path.join(root, "index.html"), "w") as f:
    f.write("<p>home</p>\n")
with open(os.path.join(root, "a b.txt"), "w") as f:
    f.write("spaced\n")
os.mkdir(os.path.join(root, "sub"))
with open(os.path.join(root, "sub", "x.css"), "w") as f:
    f.write("p{}\n")
os.symlink(os.path.join(top, "outside.txt"), os.path.join(root, "out"))
os.symlink(top, os.path.join(root, "updir"))
os.symlink("index.html", os.path.join(root, "inside-link.html"))
os.mkfifo(os.path.join(root, "fifo"))

srv = Server(root)
P = srv.port

# ---- hostile paths x HTTP versions x line ends, each with its fixed status
paths = [
    ("", 200), ("index.html", 200), ("sub/x.css", 200), ("a%20b.txt", 200), ("inside-link.html", 200),
    ("sub/../index.html", 404), ("../outside.txt", 404), ("%2e%2e/outside.txt", 404), ("%2E%2E/outside.txt", 404),
    (".%2e/outside.txt", 404), ("sub/%2e%2e/%2e%2e/outside.txt", 404), ("..%2foutside.txt", 404),
    ("..%5coutside.txt", 404), ("..\\outside.txt", 404), ("index.html%00.txt", 404), ("%00", 404),
    ("/etc/passwd", 404), ("%2fetc%2fpasswd", 404), ("C:/outside.txt", 404), ("c%3a%5coutside.txt", 404),
    ("out", 404), ("updir/outside.txt", 404), ("fifo", 404), ("sub", 404), ("missing.txt", 404),
]
table_failures = 0
for path, want in paths:
    for version in ("", " HTTP/1.0", " HTTP/1.1"):
        for eol in (b"\n", b"\r\n"):
            req = f"GET /{path}{version}".encode() + eol
            if version == " HTTP/1.1":
                req += b"Host: 127.0.0.1" + eol
            if version:
                req += eol
            resp = exchange(P, req)
            got = status(resp)
            if got != want or (want == 404 and b"SECRET" in resp):
                table_failures += 1
                check(f"GET /{path}{version} {eol!r}", got, want)
check("hostile path table", table_failures, 0)
print(f"hostile path table: {len(paths) * 6} requests, {table_failures} unexpected")

# ---- curl for ordinary requests
check("curl GET /", curl("--http1.0", f"http://127.0.0.1:{P}/"), b"<p>home</p>\n")
head = curl("--http1.0", "-I", f"http://127.0.0.1:{P}/sub/x.css?v=1")
check("curl HEAD content type", b"Content-type: text/css" in head and b"Content-length: 4" in head, True)
check("curl GET of a spaced name", curl(f"http://127.0.0.1:{P}/a%20b.txt"), b"spaced\n")
check("curl PUT", curl("-X", "PUT", "--data-binary", "hello", f"http://127.0.0.1:{P}/up.txt"),
      b"5 bytes transferred for up.txt\r\n")
check("PUT wrote the file", open(os.path.join(root, "up.txt"), "rb").read(), b"hello")
curl("-X", "PUT", "-H", "Pragma: append", "--data-binary", "++", f"http://127.0.0.1:{P}/up.txt")
check("PUT with pragma append", open(os.path.join(root, "up.txt"), "rb").read(), b"hello++")
check("no temporary files left", sorted(n for n in os.listdir(root) if n.endswith(".part")), [])
check("DELETE", curl("-X", "DELETE", f"http://127.0.0.1:{P}/up.txt"), b"File deleted")
check("deleted", os.path.exists(os.path.join(root, "up.txt")), False)
check("DELETE outside the root", status(exchange(P, b"DELETE /../outside.txt HTTP/1.0\r\n\r\n")), 404)
check("outside file kept", os.path.exists(os.path.join(top, "outside.txt")), True)
check("PUT through a symlink out of the root",
      status(exchange(P, b"PUT /updir/outside.txt HTTP/1.0\r\nContent-Length: 3\r\n\r\nbad")), 500)
check("outside file unchanged", open(os.path.join(top, "outside.txt")).read(), "SECRET\n")

# ---- sizes, Host, methods we do not serve
check("PUT without a length", status(exchange(P, b"PUT /f.txt HTTP/1.0\r\n\r\n")), 411)
check("POST without a length body", body(exchange(P, b"POST /f.txt HTTP/1.0\r\n\r\n")),
      b"ERR:411 Length required for: f.txt\r\n")
check("overflowing length", status(exchange(P, b"PUT /f.txt HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n")), 400)
check("huge length", status(exchange(P, b"PUT /f.txt HTTP/1.0\r\nContent-Length: 100000000000\r\n\r\n")), 413)
check("short upload keeps the old file",
      status(exchange(P, b"PUT /index.html HTTP/1.0\r\nContent-Length: 100\r\n\r\nshort", shut=True)), 500)
check("old file intact", open(os.path.join(root, "index.html")).read(), "<p>home</p>\n")
check("300-byte cookie", status(exchange(P, b"GET / HTTP/1.0\r\nCookie: " + b"c" * 300 + b"\r\n\r\n")), 200)
check("header line too long", status(exchange(P, b"GET / HTTP/1.0\r\nX: " + b"x" * 9000 + b"\r\n\r\n")), 400)
many = exchange(P, b"GET / HTTP/1.0\r\n" + b"X: y\r\n" * 10000 + b"\r\n")
check("10000 header lines", status(many) == 400 or many == b"<reset>", True)
for host, want in (("evil.example", 400), ("localhost:80", 200), ("127.0.0.1", 200), ("[::1]:8080", 200),
                   ("127.0.0.1.evil.example", 400)):
    check(f"Host {host}", status(exchange(P, f"GET / HTTP/1.1\r\nHost: {host}\r\n\r\n".encode())), want)
pwned = os.path.join(root, "pwned")
for method in ("OPTIONS", "PATCH", "BREW", "TRACE"):
    attack = (f"{method} /x HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: (setq PWNED 1)\r\nContent-Length: 16\r\n\r\n"
              "!touch pwned\r\n\r\n").encode()
    check(f"{method} answered 501", status(exchange(P, attack)), 501)
check("request lines never evaluated", os.path.exists(pwned), False)
console = exchange(P, b'(setvar "ERR" 0)\nPWNED\n(exit)\n')
check("no side effect reached the console", b"ERR:" not in console and b"> nil\r\n" in console, True)

# ---- the console: prompt, [cmd] blocks, error reports with CR LF
out = exchange(P, b'(setvar "ERR" 0)\n[cmd]\n(define (f x)\n  (* x 2))\n(f 21)\n[/cmd]\n(nope 1)\n(exit)\n')
check("console result", b"42\r\n" in out, True)
check("console error report", b"ERR: " in out and b"\n" not in out.replace(b"\r\n", b""), True)
check("exit closed the connection only", srv.proc.poll(), None)
long_expr = b"(+ " + b"1 " * 50000 + b")"
check("long one-line expression", b"50000\r\n" in exchange(P, b"[cmd]\n" + long_expr + b"\n(exit)\n[/cmd]\n"), True)

# ---- the listener is on loopback only
ss = subprocess.run(["ss", "-tln"], capture_output=True, text=True).stdout
check("listener on 127.0.0.1", [l.split()[3] for l in ss.splitlines() if l.split()[3:4] and l.split()[3].endswith(f":{P}")],
      [f"127.0.0.1:{P}"])

# ---- netEval between two engine processes
check("netEval single", orv(f'(print (netEval "127.0.0.1" {P} "(+ 3 4)"))'), b"7")
check("netEval value sent as source", orv(f"(print (netEval \"127.0.0.1\" {P} '(list 1 \"a\" (+ 1 2))))"), b'(1 "a" 3)')
refused = free_port()
check("netEval list, raw and refused",
      orv(f'(print (netEval (list (list "127.0.0.1" {P} "(+ 3 4)" true) (list "127.0.0.1" {refused} "1"))))'),
      b'("> 7\\r\\n" (4 "Connection failed"))')
check("netEval trailing comment", orv(f'(print (netEval "127.0.0.1" {P} "(+ 3 4) // done"))'), b"7")
out = orv(f'(setq n 0) (setq seen (list)) (print (netEval (list (list "127.0.0.1" {P} "(* 6 7)") '
          f'(list "127.0.0.1" {P} "(* 2 3)")) 10000 (fn (r) (if r (push r seen -1) (setq n (+ n 1)))))) '
          f'(print " " seen " " (> n 0))')
check("netEval handler", out, b'true (("127.0.0.1" ' + str(P).encode() + b' 42) ("127.0.0.1" ' + str(P).encode() + b' 6)) true')
check("netEval remote error as text", b"ERR: invalid function" in orv(f'(print (netEval "127.0.0.1" {P} "(nope 1)"))'), True)

specs = " ".join(f'(list "127.0.0.1" {P} "(* {i} 3)")' for i in range(100))
check("netEval to 100 nodes at once", orv(f"(print (apply + (netEval (list {specs}) 30000)))"), str(sum(i * 3 for i in range(100))).encode())
fds = len(os.listdir(f"/proc/{srv.proc.pid}/fd"))
check("server holds no socket of them", fds < 10, True)

# Connects proceed in parallel: a node whose connect hangs (its listener's
# backlog is full, so the handshake is not answered) holds up no other node.
jam = socket.socket()
jam.bind(("127.0.0.1", 0))
jam.listen(0)
jam_port = jam.getsockname()[1]
fillers = []
for _ in range(8):
    c = socket.socket()
    c.setblocking(False)
    c.connect_ex(("127.0.0.1", jam_port))
    fillers.append(c)
probe = socket.socket()
probe.settimeout(0.5)
try:
    probe.connect(("127.0.0.1", jam_port))
    print("skipped: a full backlog does not stall connects here")
except socket.timeout:
    t0 = time.time()
    out = orv(f'(print (netEval (list (list "127.0.0.1" {jam_port} "1") (list "127.0.0.1" {P} "(+ 3 4)")) 1500) '
              f'" " (netError))')
    check("stalled connect beside a good node", (out, time.time() - t0 < 20), (b'(nil 7) (18 "Operation timed out")', True))
probe.close()
for c in fillers:
    c.close()
jam.close()

# ---- a fake node: records the bytes, sends scripted replies
class FakeNode:
    def __init__(self, reply, close=True, delay=0):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.got = b""
        self.reply, self.close, self.delay = reply, close, delay
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        self.sock.settimeout(15)
        c, _ = self.sock.accept()
        c.settimeout(5)
        try:
            while not self.got.endswith(b"[/cmd]\n"):
                d = c.recv(4096)
                if not d:
                    break
                self.got += d
            time.sleep(self.delay)
            c.sendall(self.reply)
            if not self.close:
                time.sleep(3)
        except OSError:
            pass
        c.close()
        self.sock.close()


node = FakeNode(b'> (println "EVIL")\r\n')
check("reply read as data, never run", orv(f'(print (netEval "127.0.0.1" {node.port} "(+ 3 4) ; x"))'),
      b'(println "EVIL")')
node.thread.join(10)
check("wire format", node.got, b"[cmd]\n(+ 3 4) ; x\n(exit)\n[/cmd]\n")
node = FakeNode("> 错误: 无效的函数 : nope\r\n> ".encode(), close=False)
check("Chinese remote error without close", orv(f'(print (netEval "127.0.0.1" {node.port} "(nope)" 2000))'),
      "> 错误: 无效的函数 : nope\r\n> ".encode())
node = FakeNode(b"> 7\r\n", delay=2)
t0 = time.time()
check("timeout gives nil and error 18", orv(f'(print (netEval "127.0.0.1" {node.port} "(+ 3 4)" 200) " " (netError))'),
      b'nil (18 "Operation timed out")')
check("timeout is prompt", time.time() - t0 < 2, True)

# ---- CGI: this executable, a fresh environment, Status lines, a time limit
with open(os.path.join(root, "env.cgi"), "w") as f:
    f.write('(print "Content-type: text/plain\\r\\n\\r\\n")\n'
            '(print (env "QUERY_STRING") "|" (env "REQUEST_METHOD") "|" (env "HTTP_PROXY") "|" (env "ORVALIS_SECRET")'
            ' "|" (env "DOCUMENT_ROOT") "\\r\\n")\n'
            '(system "cat; ls -l /proc/$PPID/fd")\n(exit)\n')
with open(os.path.join(root, "sub", "index.cgi"), "w") as f:
    f.write('(print "Status: 302 Found\\r\\nLocation: /\\r\\n\\r\\n")\n(exit)\n')
with open(os.path.join(root, "spin.cgi"), "w") as f:
    f.write("(while true 1)\n")
got = exchange(P, b"GET /env.cgi?a=1&b=%20 HTTP/1.0\r\nProxy: http://evil.example\r\n\r\n")
check("CGI GET", body(got).split(b"total")[0], f"a=1&b=%20|GET|nil|nil|{os.path.realpath(root)}\r\na=1&b=%20".encode())
check("CGI child holds no socket", (b"total" in got, b"socket:" in got), (True, False))
got = exchange(P, b"POST /env.cgi HTTP/1.0\r\nContent-Length: 6\r\n\r\nposted")
check("CGI POST", body(got).split(b"total")[0], f"|POST|nil|nil|{os.path.realpath(root)}\r\nposted".encode())
got = exchange(P, b"GET /sub/ HTTP/1.0\r\n\r\n")
check("index.cgi with a Status line", got.split(b"\r\n")[0], b"HTTP/1.0 302 Found")
check("CGI outside the root", status(exchange(P, b"GET /updir/x.cgi HTTP/1.0\r\n\r\n")), 404)
# The request's data is the script's input, never code: a script without
# (exit) ends with itself. Only ".cgi" scripts run for a POST.
with open(os.path.join(root, "data.cgi"), "w") as f:
    f.write('(print "Content-type: text/plain\\r\\n\\r\\n" "first: " (readLine) "\\r\\n")\n')
with open(os.path.join(root, "code.lsp"), "w") as f:
    f.write('(println "RAN")\n!touch pwned-by-post\n')
attack = b'line one\n(println "EVALUATED")\n!touch pwned-by-body\n'
got = exchange(P, b"POST /data.cgi HTTP/1.0\r\nContent-Length: %d\r\n\r\n" % len(attack) + attack)
check("CGI body is data", (status(got), body(got)), (200, b"first: line one\r\n"))
got = exchange(P, b"GET /data.cgi?(println%20%22EVALUATED%22) HTTP/1.0\r\n\r\n")
check("CGI query is data", (status(got), body(got)), (200, b"first: (println%20%22EVALUATED%22)\r\n"))
check("POST to a script not named .cgi", status(exchange(P, b"POST /code.lsp HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi")), 405)
check("POST to a missing name", status(exchange(P, b"POST /none.lsp HTTP/1.0\r\nContent-Length: 2\r\n\r\nhi")), 404)
check("nothing ran from a POST", [os.path.exists(os.path.join(root, n)) for n in ("pwned-by-body", "pwned-by-post")],
      [False, False])

# ---- allow-list and shared secret
srv.stop()
root2 = os.path.join(top, "root2")
os.mkdir(root2)
# Only another loopback address is allowed: the test client at 127.0.0.1 is not.
srv2 = Server(root2, {"ORVALIS_SERVER_ALLOW": "127.0.0.2"})
check("peer outside the allow-list closed", exchange(srv2.port, b"(+ 1 2)\n!touch pwned2\n(exit)\n") in (b"", b"<reset>"), True)
check("nothing ran for it", os.path.exists(os.path.join(root2, "pwned2")), False)
srv2.stop()
srv3 = Server(root2, {"ORVALIS_SECRET": "s3cret-value"})
check("console without the secret", exchange(srv3.port, b"!touch pwned3\n(exit)\n") in (b"", b"<reset>"), True)
check("nothing ran without the secret", os.path.exists(os.path.join(root2, "pwned3")), False)
check("console with the secret", exchange(srv3.port, b"s3cret-value\n(+ 1 2)\n(env \"ORVALIS_SECRET\")\n(exit)\n"),
      b"> 3\r\n> nil\r\n> ")
check("netEval sends the secret", orv(f'(print (netEval "127.0.0.1" {srv3.port} "(+ 3 4)"))',
                                      env={"ORVALIS_SECRET": "s3cret-value"}), b"7")
srv3.stop()

# ---- slow clients time out
root3 = os.path.join(top, "root3")
os.mkdir(root3)
srv4 = Server(root3, {"ORVALIS_SERVER_TIMEOUT": "1", "ORVALIS_CGI_TIMEOUT": "1"})
with open(os.path.join(root3, "spin.cgi"), "w") as f:
    f.write("(while true 1)\n")
t0 = time.time()
check("runaway CGI killed", status(exchange(srv4.port, b"GET /spin.cgi HTTP/1.0\r\n\r\n")), 500)
check("CGI time limit kept", time.time() - t0 < 5, True)
t0 = time.time()
check("slow request answered 408", status(exchange(srv4.port, b"GET / HTTP/1.0\r\nX: y\r\n")), 408)
check("slow client timed out promptly", time.time() - t0 < 5, True)
check("silent client dropped", exchange(srv4.port, b""), b"")
check("served again afterwards", status(exchange(srv4.port, b"GET /start.lsp HTTP/1.0\r\n\r\n")), 200)
srv4.stop()

# ---- the body cap is a setting; __LOG records the session; Ctrl-C stops a waiting server
root4 = os.path.join(top, "root4")
os.mkdir(root4)
log = os.path.join(top, "server.log")
srv5 = Server(root4, {"ORVALIS_SERVER_MAX_BODY": "16"}, prelude=f"__LOG{log}\n")
check("body at the cap", exchange(srv5.port, b"PUT /ok.txt HTTP/1.0\r\nContent-Length: 16\r\n\r\n" + b"x" * 16),
      b"HTTP/1.0 200 OK\r\nServer: Orvalis [build 100] (Linux)\r\nContent-length: 33\r\nContent-type: text/plain\r\n\r\n"
      b"16 bytes transferred for ok.txt\r\n")
check("body over the cap", status(exchange(srv5.port, b"PUT /big.txt HTTP/1.0\r\nContent-Length: 17\r\n\r\n" + b"x" * 17)), 413)
check("nothing written over the cap", os.path.exists(os.path.join(root4, "big.txt")), False)
check("POST over the cap", status(exchange(srv5.port, b"POST /a.cgi HTTP/1.0\r\nContent-Length: 17\r\n\r\n" + b"x" * 17)), 413)
exchange(srv5.port, b'(setvar "ERR" 0)\n(+ 1 2)\n(nope)\n(exit)\n')
with open(log, "rb") as f:
    logged = f.read().decode(errors="replace")
for piece in (f"Orvalis v.100 listening on {srv5.port}\r\n", "Connected to 127.0.0.1:", "PUT /ok.txt HTTP/1.0\n",
              "> (+ 1 2)\n=> 3\n", "> (nope)\nERR: invalid function : nope\n", "> (exit)\n"):
    check(f"log holds {piece!r}", piece in logged, True)
check("log file owner-only", oct(os.stat(log).st_mode & 0o777), "0o600")
time.sleep(1)  # the server is back waiting for a client
srv5.stop(signal.SIGINT, 130, b"Orvalis server stopped by SIGINT.\n")

# ---- a port that cannot be used
busy = socket.socket()
busy.bind(("127.0.0.1", 0))
busy.listen(1)
bp = busy.getsockname()[1]
with open(os.path.join(root3, "busy.lsp"), "w") as f:
    f.write(f"__EVALSERVER{bp}\n")
p = subprocess.run([BIN, "busy.lsp"], cwd=root3, capture_output=True, timeout=10, stdin=subprocess.DEVNULL)
check("setup failure", (p.returncode, p.stdout), (1, f"Orvalis server setup on {bp} failed.\n".encode()))
busy.close()

subprocess.run(["rm", "-rf", top])
print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
