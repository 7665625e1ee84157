#!/usr/bin/python3
"""Times the programs in bench/programs in Orvalis and the peer interpreters.

Each program is run once per language to check its checksum (the Python
version is the reference), then Orvalis and each peer are run alternately
several times. Printed per program: median wall time, peak memory and the
ratio Orvalis/peer; then the geometric mean of the ratios per peer.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")

# name: (full size, quick size, checksum at full size). Full sizes make Lua
# 5.4 take about a second (fact: Python, as Lua has no big integers).
BENCHES = [
    ("fib", 35, 18, "9227465"),
    ("tak", 28, 12, "10"),
    ("loop", 50000000, 20000, "999701"),
    ("strjoin", 1000000, 2000, "6888889"),
    ("sort", 1000000, 2000, "181 1075742056 2147482401"),
    ("hash", 300000, 2000, "300000 715003"),
    ("regex", 300000, 1000, "300000 33884"),
    ("fact", 20000, 200, "77338"),
    ("methods", 1000000, 2000, "499931"),
    ("closures", 1000000, 2000, "500000 499253"),
    ("text", 200000, 2000, "358343 2668889"),
]

# language: (extension, command builder, Debian package, executable)
PEERS = {
    "lua": (".lua", lambda exe, f, n: [exe, f, str(n)], "lua5.4", "lua5.4"),
    "python": (".py", lambda exe, f, n: [exe, f, str(n)], None, "/usr/bin/python3"),
    "perl": (".pl", lambda exe, f, n: [exe, f, str(n)], "perl", "perl"),
    "guile": (".scm", lambda exe, f, n: [exe, "-s", f, str(n)], "guile-3.0", "guile"),
    "picolisp": (".l", lambda exe, f, n: [exe, f, str(n)], "picolisp", "picolisp"),
}


def find_exe(name):
    if os.path.isabs(name):
        return name if os.access(name, os.X_OK) else None
    return shutil.which(name)


def install_missing(peers):
    missing = [PEERS[p][2] for p in peers if PEERS[p][2] and not find_exe(PEERS[p][3])]
    if not missing:
        return
    print("installing:", " ".join(missing), flush=True)
    cmd = ["apt-get", "install", "-y"] + missing
    if os.geteuid() != 0 and shutil.which("sudo"):
        cmd = ["sudo"] + cmd
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL).returncode != 0:
        print("apt-get failed; running with the peers that are present", flush=True)


TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def run_once(cmd, timeout):
    """Runs cmd; returns (stdout or None on failure, wall seconds, peak RSS in KiB)."""
    env = dict(os.environ, GUILE_AUTO_COMPILE="1")
    memfile = None
    if TIME:
        # The peak of the program itself: a forked child's own high-water mark
        # would start at the size of this runner.
        fd, memfile = tempfile.mkstemp(prefix="orvbench")
        os.close(fd)
        cmd = [TIME, "-f", "%M", "-o", memfile] + cmd
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
    timer = threading.Timer(timeout, p.kill)
    timer.start()
    out = p.stdout.read()
    p.stdout.close()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    timer.cancel()
    p.returncode = os.waitstatus_to_exitcode(status)
    rss = ru.ru_maxrss
    if memfile:
        try:
            with open(memfile) as f:
                lines = [l for l in f.read().split() if l.isdigit()]
            rss = int(lines[-1]) if lines else 0
        finally:
            os.unlink(memfile)
    ok = p.returncode == 0
    return (out.decode(errors="replace").strip() if ok else None), wall, rss


def fmt_mem(kb):
    return "%.1fM" % (kb / 1024.0) if kb else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--orvalis", default=os.path.join(HERE, "..", "build", "orvalis"), help="path of the orvalis binary")
    ap.add_argument("--quick", action="store_true", help="small sizes, checksums only, peers only when installed")
    ap.add_argument("--runs", type=int, default=3, help="timed runs per language")
    ap.add_argument("--peers", default="lua,python,perl,guile,picolisp")
    ap.add_argument("--only", default="", help="comma-separated program names")
    ap.add_argument("--no-install", action="store_true")
    args = ap.parse_args()

    orv = os.path.abspath(args.orvalis)
    if not os.access(orv, os.X_OK):
        print("no orvalis binary at", orv)
        return 2
    peers = [p for p in args.peers.split(",") if p in PEERS]
    if not args.quick and not args.no_install:
        install_missing(peers)
    exes = {p: find_exe(PEERS[p][3]) for p in peers}
    exes = {p: e for p, e in exes.items() if e}
    benches = [b for b in BENCHES if not args.only or b[0] in args.only.split(",")]
    timeout = 60 if args.quick else 600

    failures = 0
    results = {}
    for name, full, quick, want in benches:
        size = quick if args.quick else full
        progs = {"orvalis": [orv, os.path.join(PROGRAMS, name + ".lsp"), str(size)]}
        for p, exe in exes.items():
            f = os.path.join(PROGRAMS, name + PEERS[p][0])
            if os.path.exists(f):
                progs[p] = PEERS[p][1](exe, f, size)
        # The reference checksum: the table at full size, the Python program otherwise.
        if args.quick:
            want, _, _ = run_once(["/usr/bin/python3", os.path.join(PROGRAMS, name + ".py"), str(size)], timeout)
            if want is None:
                # Without a reference nothing is checked: that is a failure, not a pass.
                print("REFERENCE %s: the Python program failed" % name)
                failures += 1
        bad = []
        for lang, cmd in progs.items():
            out, _, _ = run_once(cmd, timeout)
            if out is None:
                # A crash fails even when the reference crashed too.
                bad.append("%s failed (crash, time-out or non-zero exit)" % lang)
            elif out != want:
                bad.append("%s gave %r, expected %r" % (lang, out, want))
        for b in bad:
            print("CHECKSUM %s: %s" % (name, b))
        failures += sum(1 for b in bad if b.startswith("orvalis "))
        if args.quick:
            print("%-8s ok" % name if not bad else "%-8s FAILED" % name, flush=True)
            continue
        bad_langs = {b.split(" ")[0] for b in bad}
        times = {lang: [] for lang in progs if lang not in bad_langs}
        mems = {lang: [] for lang in times}
        for _ in range(args.runs):
            for lang in times:  # orvalis first, then each peer: alternating rounds
                _, wall, rss = run_once(progs[lang], timeout)
                times[lang].append(wall)
                mems[lang].append(rss)
        results[name] = {lang: (statistics.median(times[lang]), max(mems[lang])) for lang in times}
        print_row(name, results[name], peers)

    if args.quick:
        return 1 if failures else 0
    print()
    print_table(results, peers, exes)
    return 1 if failures else 0


def print_row(name, res, peers):
    o = res.get("orvalis")
    parts = ["%-8s orvalis %6.2fs %7s" % (name, o[0], fmt_mem(o[1])) if o else "%-8s orvalis failed" % name]
    for p in peers:
        if p in res and o:
            parts.append("%s %.2fs %s x%.2f" % (p, res[p][0], fmt_mem(res[p][1]), o[0] / res[p][0]))
    print("  ".join(parts), flush=True)


def print_table(results, peers, exes):
    langs = ["orvalis"] + [p for p in peers if p in exes]
    head = "%-8s" % "program" + "".join("%20s" % l for l in langs)
    print("median wall time (peak memory) and Orvalis/peer ratio")
    print(head)
    ratios = {p: [] for p in langs[1:]}
    for name, res in results.items():
        line = "%-8s" % name
        o = res.get("orvalis")
        for l in langs:
            if l not in res:
                line += "%20s" % "-"
                continue
            t, m = res[l]
            cell = "%.2fs %s" % (t, fmt_mem(m))
            if l != "orvalis" and o:
                r = o[0] / t
                ratios[l].append(r)
                cell += " x%.2f" % r
            line += "%20s" % cell
        print(line)
    line = "%-8s" % "geomean" + "%20s" % ""
    for p in langs[1:]:
        rs = ratios[p]
        line += "%20s" % ("x%.2f (%d)" % (math.exp(sum(map(math.log, rs)) / len(rs)), len(rs)) if rs else "-")
    print(line)


if __name__ == "__main__":
    sys.exit(main())
