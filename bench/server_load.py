#!/usr/bin/python3
"""Load on the server mode, on loopback, bounded in time:
  - wrk for a few seconds against a static file, beside python3's
    http.server serving the same file;
  - 100 netEval clients at once against one server;
then checks that nothing leaked: the server's descriptors, child processes
and files in the private per-user directory are as before.

  bench/server_load.py build/orvalis [seconds]
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

BIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.abspath("build/orvalis")
SECONDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
CLIENTS = 100


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_listening(port, deadline=10):
    end = time.time() + deadline
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def private_dir():
    run = os.environ.get("XDG_RUNTIME_DIR")
    return os.path.join(run, "orvalis") if run else f"/tmp/orvalis-{os.getuid()}"


def snapshot(pid):
    fds = sorted(os.listdir(f"/proc/{pid}/fd"))
    children = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid="], capture_output=True, text=True).stdout.split()
    d = private_dir()
    files = sorted(os.listdir(d)) if os.path.isdir(d) else []
    return {"descriptors": len(fds), "children": len(children), "private files": len(files)}


def wrk(url):
    out = subprocess.run(["wrk", "-t2", "-c8", f"-d{SECONDS}s", "--timeout", "5s", url],
                         capture_output=True, text=True, timeout=SECONDS + 30).stdout
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    errors = re.search(r"Socket errors:.*", out)
    non2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    return (float(rps.group(1)) if rps else 0.0, errors.group(0) if errors else "no socket errors",
            int(non2xx.group(1)) if non2xx else 0)


def main():
    if not shutil.which("wrk"):
        print("wrk is not installed (tools/setup.sh installs it)")
        return 77
    top = tempfile.mkdtemp(prefix="orv-load-")
    try:
        with open(os.path.join(top, "page.html"), "w") as f:
            f.write("<p>" + "x" * 4096 + "</p>\n")
        port = free_port()
        with open(os.path.join(top, "start.lsp"), "w") as f:
            f.write(f"__EVALSERVER{port}\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("ORVALIS_")}
        server = subprocess.Popen([BIN, "start.lsp"], cwd=top, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        py_port = free_port()
        python = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", str(py_port), "--bind", "127.0.0.1"],
                                  cwd=top, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_listening(port)
            wait_listening(py_port)
            # One request first so that lazily made state exists before the snapshot.
            subprocess.run(["curl", "-s", "-o", "/dev/null", f"http://127.0.0.1:{port}/page.html"], timeout=10)
            before = snapshot(server.pid)

            ours = wrk(f"http://127.0.0.1:{port}/page.html")
            theirs = wrk(f"http://127.0.0.1:{py_port}/page.html")
            print(f"static file, wrk -t2 -c8 {SECONDS}s:")
            print(f"  orvalis server    {ours[0]:10.0f} requests/s  ({ours[1]}; non-2xx {ours[2]})")
            print(f"  python3 http.server {theirs[0]:8.0f} requests/s  ({theirs[1]}; non-2xx {theirs[2]})")

            t0 = time.time()
            clients = [subprocess.Popen([BIN, "-e", f'(netEval "127.0.0.1" {port} "(* {i} 2)" 60000)'],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                       for i in range(CLIENTS)]
            wrong = 0
            for i, c in enumerate(clients):
                out, err = c.communicate(timeout=120)
                if out != f"{i * 2}\n".encode() or c.returncode != 0:
                    wrong += 1
            elapsed = time.time() - t0
            print(f"{CLIENTS} parallel netEval clients: {elapsed:.2f} s, {CLIENTS / elapsed:.0f} evaluations/s, "
                  f"{wrong} wrong answers")

            # One client, 100 nodes in one call (all connect at once).
            t0 = time.time()
            specs = " ".join(f'(list "127.0.0.1" {port} "(* {i} 3)")' for i in range(CLIENTS))
            p = subprocess.run([BIN, "-e", f"(apply + (netEval (list {specs}) 60000))"], env=env,
                               capture_output=True, timeout=120)
            elapsed = time.time() - t0
            want = f"{sum(i * 3 for i in range(CLIENTS))}\n".encode()
            if p.stdout != want:
                wrong += 1
            print(f"one netEval call to {CLIENTS} nodes: {elapsed:.2f} s ({'right' if p.stdout == want else 'WRONG'} sum)")

            time.sleep(0.5)
            after = snapshot(server.pid)
            print(f"server before: {before}")
            print(f"server after:  {after}")
            leaked = before != after or wrong != 0
            print("nothing leaked" if not leaked else "LEAK OR WRONG ANSWER")
            return 1 if leaked else 0
        finally:
            python.terminate()
            server.terminate()
            python.wait(10)
            _, err = server.communicate(timeout=10)
            if err:
                print(err.decode(errors="replace")[-2000:])
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
