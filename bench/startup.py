#!/usr/bin/python3
"""Start-up time of orvalis against peer interpreters, doing nothing.

    bench/startup.py [--orvalis BIN] [--runs N] [--peers lua,python,...]

How a file was written and where it lies change how fast it maps (a freshly
linked file can start 0.3 ms slower than the same bytes copied), so orvalis
and the peers that do not look for their libraries beside themselves are
first copied into one temporary directory, written in large blocks; the
others run where they are installed. The programs then run in turn, round
after round in an order that turns every round, so that drift in the
machine's load and the effect of the program run just before fall on all
of them alike.
Prints the median and the mean of the fastest 90% of the runs, in
milliseconds, and each one's ratio to the first program.
"""
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

SYSTEM_PATH = "/usr/bin:/bin:/usr/local/bin"

# name: (executables to look for, arguments doing nothing, movable)
PEERS = {
    "lua": (["lua5.4", "lua"], ["-e", ""], True),
    "python": (["python3"], ["-S", "-c", ""], False),
    "perl": (["perl"], ["-e", ""], True),
    "guile": (["guile"], ["-c", ""], False),
    "picolisp": (["picolisp", "pil"], ["-bye"], False),
}


def copy_executable(path, directory, name):
    target = os.path.join(directory, name)
    with open(path, "rb") as src, open(target, "wb") as dst:
        shutil.copyfileobj(src, dst, 1 << 20)
    os.chmod(target, 0o755)
    return target


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--orvalis", default="build-release/orvalis")
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--peers", default="lua")
    args = ap.parse_args()

    programs = []  # (label, path, arguments, movable)
    for peer in [p for p in args.peers.split(",") if p]:
        names, argv, movable = PEERS[peer]
        # The system's interpreters, not a version manager's shims found first on PATH.
        found = next((shutil.which(n, path=SYSTEM_PATH) for n in names if shutil.which(n, path=SYSTEM_PATH)), None)
        if found:
            programs.append((peer, os.path.realpath(found), argv, movable))
        else:
            print(f"{peer}: not installed, skipped", file=sys.stderr)
    programs.append(("orvalis", os.path.realpath(args.orvalis), ["-e", "(exit)"], True))

    devnull = os.open(os.devnull, os.O_WRONLY)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
    with tempfile.TemporaryDirectory() as tmp:
        commands = [[copy_executable(path, tmp, label) if movable else path] + argv
                    for label, path, argv, movable in programs]
        times = [[] for _ in commands]
        warmup = 20
        for round_ in range(args.runs + warmup):
            # The order turns every round: running just after another program
            # is measurably slower or faster than running first.
            shift = round_ % len(commands)
            for k in list(range(shift, len(commands))) + list(range(shift)):
                cmd = commands[k]
                start = time.perf_counter_ns()
                pid = os.posix_spawn(cmd[0], cmd, os.environ, file_actions=actions)
                _, status = os.waitpid(pid, 0)
                elapsed = (time.perf_counter_ns() - start) / 1e6
                if status != 0:
                    sys.exit(f"{programs[k][0]} ended with status {status}")
                if round_ >= warmup:
                    times[k].append(elapsed)

    first = None
    print(f"{'program':10} {'median ms':>10} {'mean90 ms':>10} {'ratio':>7}")
    for (label, _, _, _), t in zip(programs, times):
        t.sort()
        median = statistics.median(t)
        mean90 = statistics.mean(t[: max(1, len(t) * 9 // 10)])
        first = first or median
        print(f"{label:10} {median:10.3f} {mean90:10.3f} {median / first:7.2f}")


if __name__ == "__main__":
    main()
