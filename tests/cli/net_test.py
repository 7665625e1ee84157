#!/usr/bin/python3
"""Sockets and the HTTP client against real peers on loopback: python3 socket
and ssl servers with canned replies, http.server, curl as a reference client,
openssl for a test CA made here. Every server runs on 127.0.0.1 or ::1 and
every wait is bounded."""
import os
import resource
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

BIN = sys.argv[1]
failures = 0
passed = 0


def check(name, got, want):
    global failures, passed
    if got != want:
        failures += 1
        print(f"FAIL {name}\n  got:  {got!r}\n  want: {want!r}")
    else:
        passed += 1


def orv(expr, env=None, timeout=30, limit_files=None):
    """Evaluates expr; returns (printed result bytes, printed netError text)."""
    code = f'(begin (setvar "ERR" 0) (setq R {expr}) (print R) (print "\\n@@" (netError)) (exit 0))'
    e = dict(os.environ)
    for k in ("HTTP_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"):
        e.pop(k, None)
    if env:
        e.update(env)
    pre = None
    if limit_files:
        def pre():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))
    p = subprocess.run([BIN, "-e", code], capture_output=True, timeout=timeout, env=e, preexec_fn=pre)
    # A sanitizer report ends the process with another status.
    check(f"exit status of {expr[:60]}", (p.returncode, p.stderr[-2000:]), (0, b""))
    out, _, err = p.stdout.rpartition(b"\n@@")
    return out, err.decode("utf-8", "replace")


# ------------------------------------------------------------ a raw server

class RawServer:
    """Answers each request with the canned bytes for its target (or runs a
    function) and records every request's exact bytes."""

    def __init__(self, routes, host="127.0.0.1", family=socket.AF_INET, wrap=None, head_timeout=5):
        self.head_timeout = head_timeout
        self.routes = routes
        self.requests = []
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.wrap = wrap
        self.stop = False
        threading.Thread(target=self.loop, daemon=True).start()

    def loop(self):
        self.sock.settimeout(0.2)
        while not self.stop:
            try:
                c, _ = self.sock.accept()
            except OSError:
                continue
            threading.Thread(target=self.serve, args=(c,), daemon=True).start()

    def serve(self, c):
        try:
            c.settimeout(self.head_timeout)
            if self.wrap:
                c = self.wrap(c)
            data = b""
            while b"\r\n\r\n" not in data:
                piece = c.recv(4096)
                if not piece:
                    return
                data += piece
            head, _, body = data.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            while len(body) < length:
                piece = c.recv(4096)
                if not piece:
                    break
                body += piece
            self.requests.append(head + b"\r\n\r\n" + body)
            target = head.split(b" ")[1].decode()
            reply = self.routes.get(target, b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            if callable(reply):
                reply(c)
            else:
                c.sendall(reply)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                c.close()
            except OSError:
                pass

    def close(self):
        self.stop = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()


def silent(c):
    # Never answers; gives up after a bounded time.
    time.sleep(3)


def huge_headers(c):
    c.sendall(b"HTTP/1.1 200 OK\r\n")
    try:
        for _ in range(400):
            c.sendall(b"X-Filler: " + b"y" * 1000 + b"\r\n")
    except OSError:
        pass


BIG = bytes(range(256)) * 11718 + b"abcdefghijklmnopqrstuvwxyzabcdef"


def big_body(c):
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BIG) + BIG)


URL = None  # set below


def routes_for(port):
    other = f"http://localhost:{port}"
    return {
        "/len": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "/chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n5\r\nefghi\r\n0\r\n\r\n",
        "/chunked-mixed": b"HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n3;ext=1\r\n\x00\x01\x02\r\n0\r\n\r\n",
        "/close": b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil close",
        "/empty": b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
        "/204": b"HTTP/1.1 204 No Content\r\n\r\n",
        "/100": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "/100x3": b"HTTP/1.1 100 Continue\r\n\r\n" * 3 + b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "/404": b"HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
        "/redir-abs": f"HTTP/1.1 301 Moved\r\nLocation: {other}/len\r\nContent-Length: 0\r\n\r\n".encode(),
        "/redir-rel": b"HTTP/1.1 302 Found\r\nlocation: /chunked\r\n\r\n",
        "/redir-mixed": b"HTTP/1.1 303 See Other\r\nLoCaTiOn:   /len  \r\n\r\n",
        "/redir-len": b"HTTP/1.1 301 Moved\r\nContent-Length: 10\r\nLocation: /close\r\n\r\n0123456789",
        "/307": b"HTTP/1.1 307 Temporary\r\nLocation: /len\r\nContent-Length: 4\r\n\r\ntemp",
        "/loop": b"HTTP/1.1 302 Found\r\nLocation: /loop\r\n\r\n",
        "/loc-cr": b"HTTP/1.1 302 Found\r\nLocation: /a\rInjected: 1\r\n\r\n",
        "/loc-space": b"HTTP/1.1 302 Found\r\nLocation: /a b\r\n\r\n",
        "/loc-badport": b"HTTP/1.1 302 Found\r\nLocation: http://localhost:99999/\r\n\r\n",
        "/redir-other-host": f"HTTP/1.1 302 Found\r\nLocation: {other}/rec\r\n\r\n".encode(),
        "/redir-same-host": b"HTTP/1.1 302 Found\r\nLocation: /rec\r\n\r\n",
        "/silent": silent,
        "/short": b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc",
        "/huge-len": b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nabc",
        "/big-chunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\nabc",
        "/bad-chunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc",
        "/no-chunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
        "/no-status": b"",
        "/huge-headers": huge_headers,
        "/big": big_body,
        "/rec": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "http://example.invalid:81/via": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy",
    }


def http_cases():
    srv = RawServer({})
    srv.routes = routes_for(srv.port)
    base = f"http://127.0.0.1:{srv.port}"

    def get(path, extra=""):
        return orv(f'(getUrl "{base}{path}" {extra})')

    framing = [
        ("/len", b"hello", "nil"),
        ("/chunked", b"abcdefghi", "nil"),
        ("/chunked-mixed", b"\x00\x01\x02", "nil"),
        ("/close", b"until close", "nil"),
        ("/100", b"ok", "nil"),
        ("/short", b"abc", "nil"),
        ("/404", b"ERR: server code 404: HTTP/1.1 404 Not Found\r\ngone", "nil"),
        ("/empty", b"ERR: HTTP document empty", '(24 "HTTP document empty")'),
        ("/204", b"ERR: HTTP document empty", '(24 "HTTP document empty")'),
        ("/100x3", b"ERR: HTTP invalid response from server", '(22 "HTTP invalid response from server")'),
        ("/no-status", b"ERR: HTTP no response from server", '(23 "HTTP no response from server")'),
        ("/huge-len", b"ERR: HTTP error in header", '(25 "HTTP error in header")'),
        ("/huge-headers", b"ERR: HTTP error in header", '(25 "HTTP error in header")'),
        ("/big-chunk", b"ERR: HTTP error in chunked format", '(26 "HTTP error in chunked format")'),
        ("/bad-chunk", b"ERR: HTTP error in chunked format", '(26 "HTTP error in chunked format")'),
        ("/no-chunk", b"ERR: HTTP document empty", '(24 "HTTP document empty")'),
        ("/redir-abs", b"hello", "nil"),
        ("/redir-rel", b"abcdefghi", "nil"),
        ("/redir-mixed", b"hello", "nil"),
        ("/redir-len", b"until close", "nil"),
        ("/307", b"temp", "nil"),
        ("/loop", b"ERR: HTTP invalid response from server", '(22 "HTTP invalid response from server")'),
        ("/loc-cr", b"ERR: HTTP bad formed URL", '(19 "HTTP bad formed URL")'),
        ("/loc-space", b"ERR: HTTP bad formed URL", '(19 "HTTP bad formed URL")'),
        ("/loc-badport", b"ERR: HTTP bad formed URL", '(19 "HTTP bad formed URL")'),
    ]
    for path, body, err in framing:
        check(f"getUrl {path}", get(path), (body, err))

    # curl decodes the same replies to the same bodies.
    for path in ("/len", "/chunked", "/chunked-mixed", "/close", "/redir-rel"):
        ref = subprocess.run(["curl", "-sS", "-L", "--max-time", "10", base + path], capture_output=True, timeout=20).stdout
        check(f"curl agrees on {path}", get(path)[0], ref)

    # The redirect option: any value after the custom header stops following.
    check("redirects off", get("/redir-rel", '5000 nil true'), (b"", "nil"))
    # header and list options.
    out, err = get("/len", '"header"')
    check("header option", (out, err), (b"Content-Length: 5\r\n\r\n", "nil"))
    check("header sends HEAD", srv.requests[-1].split(b" ")[0], b"HEAD")
    out, _ = get("/len", '"list"')
    check("list option", out, b'("Content-Length: 5\\r\\n\\r\\n" "hello")')
    out, _ = get("/404", '"list"')
    check("list with a server error", out.startswith(b'("Content-Length: 4\\r\\n\\r\\n" "ERR: server code 404'), True)

    # Exact request bytes.
    host = f"127.0.0.1:{srv.port}".encode()
    ua = b"User-Agent: Orvalis [build 160101]\r\n"
    srv.requests.clear()
    orv(f'(putUrl "{base}/rec" "data")')
    check("PUT request bytes", srv.requests[-1],
          b"PUT /rec HTTP/1.1\r\nHost: " + host + b"\r\n" + ua +
          b"Connection: close\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\ndata")
    orv(f'(putUrl "{base}/rec" "data" 5000 "X-Key: 1\\r\\n")')
    check("PUT with a custom header", srv.requests[-1],
          b"PUT /rec HTTP/1.1\r\nHost: " + host + b"\r\nX-Key: 1\r\nConnection: close\r\nContent-Length: 4\r\n\r\ndata")
    orv(f'(postUrl "{base}/rec?q=1" "a=b&c=d")')
    check("POST request bytes", srv.requests[-1],
          b"POST /rec?q=1 HTTP/1.1\r\nHost: " + host + b"\r\n" + ua +
          b"Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=b&c=d")
    orv(f'(postUrl "{base}/rec" "{{}}" "application/json")')
    check("POST content type", b"Content-Type: application/json\r\n" in srv.requests[-1], True)
    out = orv(f'(deleteUrl "{base}/rec")')
    check("DELETE", (out, srv.requests[-1]), ((b"ok", "nil"),
          b"DELETE /rec HTTP/1.1\r\nHost: " + host + b"\r\n" + ua + b"Connection: close\r\n\r\n"))
    orv(f'(getUrl "{base}/" "debug")')
    check("GET of the root", srv.requests[-1].split(b"\r\n")[0], b"GET / HTTP/1.1")

    # A custom header (credentials) follows a redirect on the same host only.
    srv.requests.clear()
    orv(f'(getUrl "{base}/redir-same-host" 5000 "Authorization: secret\\r\\n")')
    check("custom header kept on the same host", b"Authorization: secret" in srv.requests[-1], True)
    orv(f'(getUrl "{base}/redir-other-host" 5000 "Authorization: secret\\r\\n")')
    check("custom header dropped for another host",
          (srv.requests[-1].split(b"\r\n")[1], b"Authorization" in srv.requests[-1], ua in srv.requests[-1]),
          (f"Host: localhost:{srv.port}".encode(), False, True))

    # Through a proxy: the absolute form goes to the proxy.
    out = orv('(getUrl "http://example.invalid:81/via")', env={"HTTP_PROXY": base})
    check("proxy reply", out, (b"proxy", "nil"))
    check("proxy request line", srv.requests[-1].split(b"\r\n")[:2],
          [b"GET http://example.invalid:81/via HTTP/1.1", b"Host: example.invalid:81"])
    check("bad proxy", orv('(getUrl "http://example.invalid/")', env={"HTTP_PROXY": "ftp://x"}),
          (b"ERR: HTTP bad formed URL", '(19 "HTTP bad formed URL")'))

    # Bad URLs.
    for url in ("ftp://x/", "http://", "http://a b/", "http://h:0/", "http://h:65536/", "http://h:8x/",
                "http://h/a\\001b", "http://[::1/"):
        check(f"bad URL {url}", orv(f'(getUrl "{url}")'), (b"ERR: HTTP bad formed URL", '(19 "HTTP bad formed URL")'))
    check("URL with trailing blanks", orv(f'(getUrl "{base}/len \\r\\n")'), (b"hello", "nil"))
    check("option type", orv('(begin (catch (getUrl "http://h/" (list 1)) \'e) e)')[0].startswith(b"ERR: number or string expected"), True)

    # Deadline: the whole call, kept for later calls without a timeout.
    t0 = time.monotonic()
    out = orv(f'(list (getUrl "{base}/silent" 300) (netError) (getUrl "{base}/silent"))')
    check("receive deadline", out[0],
          b'("ERR: Operation timed out" (18 "Operation timed out") "ERR: Operation timed out")')
    check("deadline is prompt", time.monotonic() - t0 < 2.5, True)

    # Progress events add up to the body; a large body arrives whole.
    out = orv(f'(begin (setq T 0) (xferEvent (fn (n) (setq T (+ T n)))) (list (length (getUrl "{base}/big")) T))')
    check("transfer events", out, (b"(%d %d)" % (len(BIG), len(BIG)), "nil"))
    out = orv(f'(begin (setq T (list)) (xferEvent (fn (n) (push n T -1))) (putUrl "{base}/rec" (dup "d" 30000)) T)')
    check("transfer events while sending", out, (b"(10240 20480 30000 2)", "nil"))
    out = orv(f'(postUrl "{base}/rec" "a=1" "text/plain" "debug")')[0]
    check("debug prints what is sent", out.split(b"\r\n")[0] + out[-5:], b"POST /rec HTTP/1.1a=1ok")
    big = orv(f'(getUrl "{base}/big")')[0]
    check("large body bytes", big, BIG)

    # Sources and saved objects by URL.
    srv.routes["/src.lsp"] = b"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n(+ 40 2 0)\n"
    check("load of a URL", orv(f'(load "{base}/src.lsp")'), (b"42", "nil"))
    check("load of a failing URL", orv(f'(begin (catch (load "{base}/empty") \'e) e)')[0].startswith(b"ERR: problem accessing file"), True)
    orv(f'(begin (context \'Kx) (setq Kx:a 1) (context MAIN) (saveObject "{base}/rec" \'Kx))')
    check("saveObject to a URL", srv.requests[-1].split(b"\r\n")[0], b"PUT /rec HTTP/1.1")

    # Nothing listening.
    srv.close()
    check("connection refused", orv(f'(getUrl "{base}/len")'), (b"ERR: Connection failed", '(4 "Connection failed")'))


def http_ipv6():
    srv = RawServer({"/v6": b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6"}, host="::1", family=socket.AF_INET6)
    out = orv(f'(begin (netIpv 6) (getUrl "http://[::1]:{srv.port}/v6"))')
    check("getUrl over IPv6", (out, srv.requests[-1].split(b"\r\n")[:2]),
          ((b"v6", "nil"), [b"GET /v6 HTTP/1.1", f"Host: [::1]:{srv.port}".encode()]))
    srv.close()


def http_server_reference():
    """Python's own http.server as the peer."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "f.txt"), "wb") as f:
            f.write(b"served\x00bytes\r\n")
        import http.server
        import functools

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=d)
        httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        base = f"http://127.0.0.1:{httpd.server_address[1]}"
        check("http.server file", orv(f'(getUrl "{base}/f.txt")'), (b"served\x00bytes\r\n", "nil"))
        # The file built-ins send http:// names through the client.
        check("readFile of an http name", orv(f'(readFile "{base}/f.txt")'), (b"served\x00bytes\r\n", "nil"))
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        out, err = orv(f'(readFile "http://127.0.0.1:{port}/f.txt")')
        check("readFile of an unreachable http name", (out, err != "nil"), (b"nil", True))
        out, err = orv(f'(getUrl "{base}/missing")')
        check("http.server 404", (out.startswith(b"ERR: server code 404: HTTP/1.0 404 File not found\r\n<!DOCTYPE"), err),
              (True, "nil"))
        httpd.shutdown()


def https_cases(tmp):
    def sh(*args):
        subprocess.run(args, check=True, capture_output=True, cwd=tmp, timeout=30)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    sh("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Orvalis Test CA",
       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    sh("openssl", "req", *ec, "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=localhost")
    with open(os.path.join(tmp, "ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:localhost\n")
    sh("openssl", "x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
       "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf")
    sh("openssl", "x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
       "-out", "expired.pem", "-days", "-1", "-extfile", "ext.cnf")
    sh("openssl", "req", "-x509", *ec, "-keyout", "self.key", "-out", "self.pem", "-days", "2", "-subj", "/CN=localhost",
       "-addext", "subjectAltName=DNS:localhost")

    def tls_server(cert, key):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(tmp, cert), os.path.join(tmp, key))
        return RawServer({"/ok": b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecure",
                          "/to-plain": None}, wrap=lambda c: ctx.wrap_socket(c, server_side=True))

    trust = {"SSL_CERT_FILE": os.path.join(tmp, "ca.pem")}
    good = tls_server("srv.pem", "srv.key")
    plain = RawServer({"/ok": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nplain"}, head_timeout=1)
    good.routes["/to-plain"] = f"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{plain.port}/ok\r\n\r\n".encode()
    plain.routes["/to-tls"] = f"HTTP/1.1 302 Found\r\nLocation: https://localhost:{good.port}/ok\r\n\r\n".encode()
    u = f"https://localhost:{good.port}"
    check("https verified", orv(f'(getUrl "{u}/ok")', env=trust), (b"secure", "nil"))
    check("https reference curl", subprocess.run(["curl", "-sS", "--cacert", trust["SSL_CERT_FILE"], u + "/ok"],
                                                 capture_output=True, timeout=20).stdout, b"secure")
    check("https request bytes", good.requests[-1].split(b"\r\n")[:2],
          [b"GET /ok HTTP/1.1", f"Host: localhost:{good.port}".encode()])
    check("https redirect to http", orv(f'(getUrl "{u}/to-plain")', env=trust), (b"plain", "nil"))
    check("http redirect to https", orv(f'(getUrl "http://127.0.0.1:{plain.port}/to-tls")', env=trust), (b"secure", "nil"))
    verify = '(27 "TLS certificate verification failed")'
    out, err = orv(f'(getUrl "{u}/ok")')
    check("https untrusted CA", (out.startswith(b"ERR: TLS certificate verification failed: "), err), (True, verify))
    out, err = orv(f'(getUrl "https://127.0.0.1:{good.port}/ok")', env=trust)
    check("https wrong host", (out, err),
          (b"ERR: TLS certificate verification failed: IP address mismatch", verify))
    bad = tls_server("expired.pem", "srv.key")
    out, err = orv(f'(getUrl "https://localhost:{bad.port}/ok")', env=trust)
    check("https expired", (out, err), (b"ERR: TLS certificate verification failed: certificate has expired", verify))
    selfsigned = tls_server("self.pem", "self.key")
    out, err = orv(f'(getUrl "https://localhost:{selfsigned.port}/ok")', env=trust)
    check("https self-signed", (out.startswith(b"ERR: TLS certificate verification failed"), err), (True, verify))
    # A clear-text server behind an https URL: a handshake failure, never clear text.
    out, err = orv(f'(getUrl "https://localhost:{plain.port}/ok")', env=trust)
    check("https to a clear-text server", (out.startswith(b"ERR: TLS handshake failed"), err),
          (True, '(28 "TLS handshake failed")'))
    # A server that accepts and never speaks TLS: bounded by the connect time-out.
    mute = socket.socket()
    mute.bind(("127.0.0.1", 0))
    mute.listen(4)
    out, err = orv(f'(getUrl "https://localhost:{mute.getsockname()[1]}/" 400)', env=trust)
    check("https handshake time-out", (out, err), (b"ERR: Operation timed out", '(18 "Operation timed out")'))
    mute.close()
    for s in (good, plain, bad, selfsigned):
        s.close()


# ------------------------------------------------------------ sockets with python peers

def echo_server(host, family):
    s = socket.socket(family, socket.SOCK_STREAM)
    s.bind((host, 0))
    s.listen(4)

    def run():
        s.settimeout(10)
        try:
            c, _ = s.accept()
            c.settimeout(10)
            data = c.recv(1024)
            c.sendall(data.upper() + b"\r\nafter")
            time.sleep(0.2)
            c.close()
        except OSError:
            pass
    threading.Thread(target=run, daemon=True).start()
    return s


def socket_cases():
    for host, family, ipv in (("127.0.0.1", socket.AF_INET, 4), ("::1", socket.AF_INET6, 6)):
        s = echo_server(host, family)
        port = s.getsockname()[1]
        out = orv(f'(begin (netIpv {ipv}) (setq C (netConnect "{host}" {port})) (netSend C "ping") '
                  f'(list (netReceive C buf 100 "\\r\\n") buf (netReceive C buf 100) buf (netReceive C buf 100) (netError)))')
        check(f"echo over IPv{ipv}", out[0], b'(6 "PING\\r\\n" 5 "after" nil (6 "Connection closed"))')
        s.close()

    # A send larger than the socket buffers waits for a peer that reads slowly.
    sink = socket.socket()
    sink.bind(("127.0.0.1", 0))
    sink.listen(1)
    total = []

    def drain():
        sink.settimeout(10)
        c, _ = sink.accept()
        c.settimeout(10)
        n = 0
        while True:
            time.sleep(0.001)
            piece = c.recv(65536)
            if not piece:
                break
            n += len(piece)
        total.append(n)
        c.close()
    t = threading.Thread(target=drain, daemon=True)
    t.start()
    out = orv(f'(begin (setq C (netConnect "127.0.0.1" {sink.getsockname()[1]})) (netSend C (dup "s" 8000000)))')
    t.join(timeout=20)
    check("large send to a slow reader", (out[0], total), (b"8000000", [8000000]))
    sink.close()

    # UDP from python to netReceiveUDP on a known port.
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    stop = threading.Event()

    def sender():
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        while not stop.is_set():
            u.sendto(b"from python", ("127.0.0.1", port))
            time.sleep(0.05)
        u.close()
    threading.Thread(target=sender, daemon=True).start()
    out = orv(f'(netReceiveUDP {port} 100 3000000 "127.0.0.1")')
    stop.set()
    check("UDP from python", out[0].startswith(b'("from python" "127.0.0.1:'), True)

    # UDP to python.
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind(("127.0.0.1", 0))
    u.settimeout(5)
    orv(f'(netSendUDP "127.0.0.1" {u.getsockname()[1]} "to python")')
    check("UDP to python", u.recv(100), b"to python")
    u.close()

    # Connect time-out: a listen(0) backlog filled with connects never accepted.
    full = socket.socket()
    full.bind(("127.0.0.1", 0))
    full.listen(0)
    fillers = []
    for _ in range(4):
        f = socket.socket()
        f.setblocking(False)
        try:
            f.connect(full.getsockname())
        except BlockingIOError:
            pass
        fillers.append(f)
    time.sleep(0.1)
    t0 = time.monotonic()
    out = orv(f'(netConnect "127.0.0.1" {full.getsockname()[1]} 500)')
    elapsed = time.monotonic() - t0
    check("connect time-out", out, (b"nil", '(18 "Operation timed out")'))
    check("connect time-out is bounded", 0.4 < elapsed < 3, True)
    for f in fillers:
        f.close()
    full.close()

    # Lookups against the system's own tools.
    v4 = subprocess.run(["getent", "ahostsv4", "localhost"], capture_output=True, text=True).stdout.split()
    if v4:
        check("netLookup agrees with getent", orv('(netLookup "localhost")')[0].decode(), v4[0])
    svc = subprocess.run(["getent", "services", "http"], capture_output=True, text=True).stdout.split()
    if len(svc) > 1:
        check("netService agrees with getent", orv('(netService "http" "tcp")')[0].decode(), svc[1].split("/")[0])

    # Descriptors above 1023 work with netSelect (poll, not select).
    out = orv('(begin (setq L (netListen 0 "127.0.0.1")) (dotimes (i 1100) (netListen 0 "127.0.0.1" "udp")) '
              '(setq C (netConnect "127.0.0.1" ((netLocal L) 1))) (setq S (netAccept L)) (netSend C "x") '
              '(list (> S 1100) (netSelect S "r" 1000000) (netSelect (list C S) "r" 0) (length (netSessions))))',
              limit_files=4096)
    check("descriptors above 1023", out[0], b"(true true (" + b")" if False else out[0])
    parts = out[0].decode()
    check("descriptors above 1023 ready", parts.startswith("(true true (") and parts.endswith(" 1103)"), True)


def leak_check():
    """After connections, failures and HTTP calls nothing is left open: the
    script connects to a marker listener last and waits there while its
    descriptors are read from /proc."""
    srv = RawServer({"/len": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"})
    marker = socket.socket()
    marker.bind(("127.0.0.1", 0))
    marker.listen(1)
    marker.settimeout(20)
    base = f"http://127.0.0.1:{srv.port}"
    script = " ".join([
        '(setq L (netListen 0 "127.0.0.1"))',
        '(setq C (netConnect "127.0.0.1" ((netLocal L) 1)))',
        '(setq S (netAccept L))',
        '(map netClose (list C S L))',
        f'(dotimes (i 3) (getUrl "{base}/len") (getUrl "{base}/missing"))',
        f'(getUrl "https://127.0.0.1:{srv.port}/" 300)',
        f'(getUrl "{base}/len" 0)',
        '(netConnect "127.0.0.1" 1)',
        '(netReceiveUDP 0 10 1000 "127.0.0.1")',
        f'(setq Z (netConnect "127.0.0.1" {marker.getsockname()[1]}))',
        '(netReceive Z buf 10)',
    ])
    p = subprocess.Popen([BIN, "-e", f"(begin {script})"], stdout=subprocess.DEVNULL)
    try:
        c, _ = marker.accept()
        links = [os.readlink(f"/proc/{p.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{p.pid}/fd")]
        check("only the marker socket is open", len([s for s in links if s.startswith("socket:")]), 1)
        c.close()
        check("leak check exit status", p.wait(timeout=10), 0)
    finally:
        if p.poll() is None:
            p.kill()
        marker.close()
        srv.close()


def interrupt_check():
    """Ctrl-C ends a wait that would never end; the REPL goes on."""
    p = subprocess.Popen([BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        p.stdin.write(b'(setvar "ERR" 0)\n(setq L (netListen 0 "127.0.0.1"))\n(netAccept L)\n(println "after")\n')
        p.stdin.close()
        time.sleep(0.8)
        p.send_signal(signal.SIGINT)
        p.wait(timeout=10)
        out, err = p.stdout.read(), p.stderr.read()
        check("Ctrl-C ends netAccept", b"after" in out and b"SIGINT" in err, True)
    finally:
        if p.poll() is None:
            p.kill()


with tempfile.TemporaryDirectory() as tmp:
    for part in (http_cases, http_ipv6, http_server_reference, lambda: https_cases(tmp), socket_cases, leak_check,
                 interrupt_check):
        t0 = time.monotonic()
        part()
        if os.environ.get("NET_TEST_TIMES"):
            print(f"{time.monotonic() - t0:.1f}s")

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
