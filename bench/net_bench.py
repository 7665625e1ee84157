#!/usr/bin/python3
"""Loopback network timings, Orvalis beside python3 and curl:
  echo     MB/s through one TCP connection (64 KiB sends, received back)
  trips    10,000 one-byte request/answer round trips
  getUrl   a 100 MB body from a local server (beside curl -o /dev/null)
Usage: net_bench.py path/to/orvalis [--mb N]"""
import argparse
import socket
import subprocess
import threading
import time

ap = argparse.ArgumentParser()
ap.add_argument("orvalis")
ap.add_argument("--mb", type=int, default=100)
args = ap.parse_args()

ECHO_MB = 200
TRIPS = 10000

orv_echo = f"""(begin
 (setq L (netListen 0 "127.0.0.1")) (setq C (netConnect "127.0.0.1" ((netLocal L) 1))) (setq S (netAccept L))
 (setq B (dup "x" 65536)) (setq n 0)
 (dotimes (i {ECHO_MB * 16}) (netSend C B) (setq got 0)
   (while (< got 65536) (setq got (+ got (netReceive S buf 65536)))))
 (println "ok"))"""

orv_trips = f"""(begin
 (setq L (netListen 0 "127.0.0.1")) (setq C (netConnect "127.0.0.1" ((netLocal L) 1))) (setq S (netAccept L))
 (dotimes (i {TRIPS}) (netSend C "q") (netReceive S buf 1) (netSend S "a") (netReceive C buf 1))
 (println "ok"))"""


def py_echo():
    L = socket.socket()
    L.bind(("127.0.0.1", 0))
    L.listen(1)
    C = socket.create_connection(L.getsockname())
    S, _ = L.accept()
    B = b"x" * 65536
    for _ in range(ECHO_MB * 16):
        C.sendall(B)
        got = 0
        while got < 65536:
            got += len(S.recv(65536))


def py_trips():
    L = socket.socket()
    L.bind(("127.0.0.1", 0))
    L.listen(1)
    C = socket.create_connection(L.getsockname())
    S, _ = L.accept()
    for _ in range(TRIPS):
        C.sendall(b"q")
        S.recv(1)
        S.sendall(b"a")
        C.recv(1)


def timed(fn):
    t0 = time.monotonic()
    fn()
    return time.monotonic() - t0


def orv(code):
    return timed(lambda: subprocess.run([args.orvalis, "-e", code],
                                        check=True, capture_output=True))


BODY = b"z" * (args.mb << 20)


def serve():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(8)

    def loop():
        while True:
            c, _ = s.accept()
            c.recv(65536)
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BODY))
            c.sendall(BODY)
            c.close()
    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


port = serve()
url = f"http://127.0.0.1:{port}/big"
te, tp = orv(orv_echo), timed(py_echo)
print(f"echo    orvalis {ECHO_MB / te:8.0f} MB/s   python3 {ECHO_MB / tp:8.0f} MB/s")
te, tp = orv(orv_trips), timed(py_trips)
print(f"trips   orvalis {te:8.2f} s      python3 {tp:8.2f} s   ({TRIPS} round trips)")
tg = orv(f'(length (getUrl "{url}"))')
tc = timed(lambda: subprocess.run(["curl", "-sS", "-o", "/dev/null", url], check=True))
print(f"getUrl  orvalis {tg:8.2f} s      curl    {tc:8.2f} s   ({args.mb} MB)")
