#!/usr/bin/python3
"""Module files and linked executables, checked from outside: an independent
reader of the container (keys, exclusive-or, tags) built on liblzf through
ctypes, and the built program run as a user would, stand-alone when linked."""
import ctypes
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

BIN = os.path.abspath(sys.argv[1])
failures = 0
passed = 0

KIND_RESOURCE, KIND_PACKED, KIND_TEXT, KIND_CELLS = 0x5A3C96E1, 0x2B71D4C8, 0x61E8A53F, 0x1D9F372B
MASK = 0xA5C3
VERSION = 160101
LINK_MAGIC = b"OV!*" + b"E@&A"

lzf = ctypes.CDLL("liblzf.so.1")
lzf.lzf_compress.restype = ctypes.c_uint
lzf.lzf_decompress.restype = ctypes.c_uint


def check(name, cond, detail=""):
    global failures, passed
    if cond:
        passed += 1
    else:
        failures += 1
        print(f"FAIL {name} {detail}")


def lzf_decompress(data, limit):
    out = ctypes.create_string_buffer(limit)
    n = lzf.lzf_decompress(data, len(data), out, limit)
    return out.raw[:n] if n else None


def lzf_compress(data):
    out = ctypes.create_string_buffer(len(data))
    n = lzf.lzf_compress(data, len(data), out, len(data) - 1)
    return out.raw[:n] if n else None


# ---- the digest behind the keys: MD5 whose padding skips 0x80 for whole blocks
S = [7, 12, 17, 22] * 4 + [5, 9, 14, 20] * 4 + [4, 11, 16, 23] * 4 + [6, 10, 15, 21] * 4
K = [int(abs(__import__("math").sin(i + 1)) * 2**32) & 0xFFFFFFFF for i in range(64)]


def md5_variant(msg):
    n = len(msg)
    if n > 0 and n % 64 == 0:
        data = msg + b"\0" * 56
    else:
        data = msg + b"\x80" + b"\0" * ((55 - n) % 64)
    data += struct.pack("<Q", n * 8)
    a0, b0, c0, d0 = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(data), 64):
        m = struct.unpack("<16I", data[off:off + 64])
        a, b, c, d = a0, b0, c0, d0
        for i in range(64):
            if i < 16:
                f, g = (b & c) | (~b & d), i
            elif i < 32:
                f, g = (d & b) | (~d & c), (5 * i + 1) % 16
            elif i < 48:
                f, g = b ^ c ^ d, (3 * i + 5) % 16
            else:
                f, g = c ^ (b | ~d), (7 * i) % 16
            x = (a + f + K[i] + m[g]) & 0xFFFFFFFF
            a, d, c = d, c, b
            b = (b + ((x << S[i]) | (x >> (32 - S[i])))) & 0xFFFFFFFF
        a0, b0, c0, d0 = [(v + w) & 0xFFFFFFFF for v, w in zip((a0, b0, c0, d0), (a, b, c, d))]
    return struct.pack("<4I", a0, b0, c0, d0).hex().encode()


def xor(data, key):
    return bytes(b ^ key[i % len(key)] for i, b in enumerate(data))


# ---- independent container reader
def read_chunk(buf):
    """(kind, name bytes, payload, padding) of the chunk at the start of buf."""
    w0, e = struct.unpack_from("<II", buf)
    kind = w0 ^ e
    c = struct.unpack_from("<H", buf, 8)[0] ^ MASK
    p = struct.unpack_from("<H", buf, 10)[0] ^ MASK
    key1 = md5_variant(buf[:8])
    name = xor(buf[12:8 + c], key1)
    program = kind in (KIND_TEXT, KIND_CELLS)
    key2 = md5_variant(buf[:c] if program else buf[:c + 8])
    body = xor(buf[8 + c:8 + e], key1 + key2)
    if program:
        body = xor(body, buf[:8])
    return kind, name, body[:len(body) - p], body[len(body) - p:], e


def read_node(buf):
    assert buf[:4] == b"TRIF"
    length, h, n, stamp = struct.unpack_from("<IHHI", buf, 4)
    children = []
    at = 8 + h
    for _ in range(n):
        if buf[at:at + 4] == b"TRIF":
            size = 8 + struct.unpack_from("<I", buf, at + 4)[0]
            children.append(("node", read_node(buf[at:at + size])))
        else:
            kind, name, payload, pad, e = read_chunk(buf[at:])
            size = 8 + e
            children.append((kind, name, payload, pad))
        at += size
    return {"length": length, "h": h, "n": n, "stamp": stamp, "children": children, "end": at}


def read_program(payload):
    """Bias, name table and the raw serialised bytes of a program payload."""
    data = payload[1:]
    if payload[0] == 1:
        data = lzf_decompress(data, 1 << 20)
    bias = data[0]
    (count,) = struct.unpack_from("<I", data, 1)
    at, names = 5, []
    key = md5_variant(bytes([bias]))
    for _ in range(count):
        width = data[at]
        length = int.from_bytes(data[at + 1:at + 1 + width], "little")
        at += 1 + width
        names.append(xor(data[at:at + length], key))
        at += length
    return bias, names, data[at:]


def run(args, cwd=None, stdin=b""):
    env = dict(os.environ)
    env.pop("OrvalisDIR", None)
    p = subprocess.run(args, input=stdin, capture_output=True, timeout=60, cwd=cwd, env=env)
    return p.stdout, p.returncode


def orv(code, cwd):
    return run([BIN, "-e", code], cwd)


with tempfile.TemporaryDirectory() as tmp:
    def write(name, data):
        path = os.path.join(tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    # The digest: standard MD5 except for lengths that are positive multiples of 64.
    for n in list(range(0, 130)) + [1000]:
        msg = bytes(random.randrange(256) for _ in range(n))
        same = md5_variant(msg) == hashlib.md5(msg).hexdigest().encode()
        check(f"digest length {n}", same == (n == 0 or n % 64 != 0))

    write("ints.lsp", b"(setq ints (list 0 100 -300 70000))\n")
    write("mix.py", b"def twice(a):\n    return a * 2\npy = twice(21)\n")
    write("last.lsp", b"(setq lisp (+ py 1))\n(list py lisp)\n")
    rnd = bytes(random.randrange(256) for _ in range(3000))
    text = b"line of resource text\n" * 400
    write("Random.BIN", rnd)
    write("Text.TXT", text)
    long_name = "N" * 40 + ".dat"
    write(long_name, b"x" * 10)

    out, rc = orv('(compile "m.orvm" (list "ints.lsp" "mix.py" "last.lsp") '
                  f'(list "Random.BIN" "Text.TXT" "{long_name}" "missing.bin"))', tmp)
    check("compile result", out == b"true\n" and rc == 0, out)
    image = open(os.path.join(tmp, "m.orvm"), "rb").read()
    root = read_node(image)
    check("root header", root["length"] == len(image) - 8 and root["h"] == 8 and root["n"] == 4
          and root["stamp"] == VERSION and root["end"] == len(image), root)
    kinds = [c[0] for c in root["children"]]
    check("chunk kinds", kinds == [KIND_RESOURCE, KIND_PACKED, KIND_PACKED, KIND_CELLS], kinds)
    for kind, name, payload, pad in root["children"][:3]:
        base = name.split(b"\0")[0]
        check("padding", (len(name) + len(payload) + len(pad)) % 4 == 0 and len(pad) < 4 and pad == b"\0" * len(pad), (name, len(payload), pad))
        check("filler below 16", len(name) - len(base) - 1 < 16)
        want = open(os.path.join(tmp, base.decode()), "rb").read()
        got = payload if kind == KIND_RESOURCE else lzf_decompress(payload, 1 << 20)
        check(f"resource {base}", got == want)
    kind, name, payload, pad = root["children"][3]
    check("program filler name", 16 <= len(name) <= 31)
    bias, names, body = read_program(payload)
    check("bias digits", bias >> 4 < 8 and bias & 15 < 8, bias)
    check("name table", names[:4] == [b"setq", b"ints", b"list", b"def"] or b"ints" in names, names)
    # (setq ints (list 0 100 -300 70000)): list of 3, symbol, symbol, list of 5, symbol, integers.
    tags = [(b - bias) & 0xFF for b in body[:20]]
    check("form tags", tags[0] == 0x51 and body[1] == 3 and tags[2] == 0x41 and tags[4] == 0x41
          and tags[6] == 0x51 and body[7] == 5 and tags[8] == 0x41, tags)
    ints = body[10:]
    codes = []
    at = 0
    for _ in range(4):
        code = ((ints[at] - bias) & 0xFF) - 0x10
        codes.append(code)
        at += 1 + code
    check("integer size codes", codes == [0, 1, 2, 4], codes)
    check("integer values", ints[2] == 100 and struct.unpack_from("<h", ints, 4)[0] == -300
          and struct.unpack_from("<i", ints, 7)[0] == 70000)

    # Two compilations of the same sources differ but load to the same effect.
    orv('(compile "m2.orvm" (list "ints.lsp" "mix.py" "last.lsp") (list "Text.TXT"))', tmp)
    image2 = open(os.path.join(tmp, "m2.orvm"), "rb").read()
    orv('(compile "m3.orvm" (list "ints.lsp" "mix.py" "last.lsp") (list "Text.TXT"))', tmp)
    check("compilations differ", image2 != open(os.path.join(tmp, "m3.orvm"), "rb").read())
    for m in ("m.orvm", "m2.orvm", "m3.orvm"):
        out, rc = orv(f'(list (load "{m}") ints py)', tmp)
        check(f"load {m}", out == b"((42 43) (0 100 -300 70000) 42)\n", out)

    # Registry entries: lower-cased names, and getResource gives the file's bytes.
    out, _ = orv('(load "m.orvm") (map (fn (e) (nth 0 e)) TRIF.RESOURCES)', tmp)
    check("registry names", out.splitlines()[-1] == f'("{long_name.lower()}" "text.txt" "random.bin")'.encode(), out)
    for i, want in ((1, text), (2, rnd)):
        got, _ = orv(f'(silent (load "m.orvm") (setq e (nth {i} TRIF.RESOURCES)) '
                     '(print (getResource (nth 1 e) (nth 2 e) (nth 3 e) (nth 4 e) (nth 5 e))))', tmp)
        check(f"getResource bytes {i}", got == want, len(got))

    # orvmfile?: any case of the extension; a short name or no children says no.
    shutil.copy(os.path.join(tmp, "m.orvm"), os.path.join(tmp, "UP.ORVM"))
    empty = bytearray(image[:16])
    empty[10:12] = b"\0\0"
    write("empty.orvm", bytes(empty))
    many = bytearray(image)
    many[10:12] = struct.pack("<H", 256)
    write("many.orvm", bytes(many))
    write(".orvm", image)
    out, _ = orv('(list (orvmfile? "UP.ORVM") (orvmfile? "empty.orvm") (orvmfile? "many.orvm") '
                 '(orvmfile? ".orvm") (orvmfile? "mix.py"))', tmp)
    check("orvmfile?", out == b"(true nil true nil nil)\n", out)

    # A container written here: a packed resource compressed by this test and a
    # program held as source text.
    def chunk(kind, name, payload):
        c, p = len(name) + 4, (4 - (len(name) + len(payload)) % 4) % 4
        e = len(payload) + c + p
        head = struct.pack("<IIHH", e ^ kind, e, c ^ MASK, p ^ MASK)
        key1 = md5_variant(head[:8])
        named = head + xor(name, key1)
        program = kind in (KIND_TEXT, KIND_CELLS)
        key2 = md5_variant(named[:c] if program else named[:c + 8])
        body = xor(payload + b"\0" * p, key1 + key2)
        return named + (xor(body, head[:8]) if program else body)

    packed = lzf_compress(text)
    first = chunk(KIND_PACKED, b"Python.TXT\0ab", packed)
    kids = first + chunk(KIND_TEXT, b"f" * 20, b"(setq fromText 5) (* fromText 3)")
    foreign = b"TRIF" + struct.pack("<IHHI", 8 + len(kids), 8, 2, 7) + kids
    write("py.orvm", foreign)
    out, _ = orv('(list (load "py.orvm") (nth 0 TRIF.RESOURCES))', tmp)
    check("foreign container", out == b'(15 ("python.txt" "py.orvm" 16 %d 7 1))\n' % len(first), out)
    got, _ = orv('(silent (load "py.orvm") (setq e (nth 0 TRIF.RESOURCES)) '
                 '(print (getResource (nth 1 e) (nth 2 e) (nth 3 e) (nth 4 e) (nth 5 e))))', tmp)
    check("foreign packed resource", got == text)

    # Damaged files never crash: truncations and flipped bytes load or report.
    rng = random.Random(7)
    for i in range(40):
        bad = bytearray(image)
        if i % 2:
            bad = bad[:rng.randrange(len(bad))]
        else:
            for _ in range(4):
                bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
        write("bad.orvm", bytes(bad))
        out, rc = run([BIN, "-n", "-e", '(load "bad.orvm") 1'], tmp)
        # A flipped byte may turn a form into another one that fails: an error
        # (status 255 from the -e text), never a crash.
        check(f"damaged module {i}", rc in (0, 255), (rc, out[-200:]))

    # Linking: the header appears once in the program; a linked copy runs its program
    # anywhere, -n skips it, and linking onto the running program replaces it.
    proto = os.path.join(tmp, "proto")
    shutil.copy(BIN, proto)
    check("one link header", open(BIN, "rb").read().count(LINK_MAGIC) == 1)
    write("main.lsp", b'(println "stand-alone " (length (nth 0 TRIF.RESOURCES)))\n(exit 7)\n')
    out, rc = run([proto, "-e", '(link "./proto" "./app" (list "main.lsp") (list "Text.TXT"))'], tmp)
    check("link result", out == b"true\n", out)
    app = os.path.join(tmp, "app")
    check("linked mode", os.stat(app).st_mode & 0o777 == os.stat(proto).st_mode & 0o777)
    out, rc = run([app], tmp)
    check("linked program runs", out == b"stand-alone 6\n" and rc == 7, (out, rc))
    out, rc = run([app, "-n", "-e", "(+ 1 2)"], tmp)
    check("-n skips it", out == b"3\n" and rc == 0, (out, rc))
    other = os.path.join(tmp, "elsewhere")
    os.mkdir(other)
    moved = os.path.join(other, "moved-app")
    shutil.move(app, moved)
    out, rc = run([moved], "/")
    check("moved program runs", out == b"stand-alone 6\n" and rc == 7, (out, rc))
    got, rc = run([moved, "-n", "-e", '(length TRIF.RESOURCES)'], "/")
    check("no registry with -n", got == b"0\n" and rc == 0, got)

    # A second container appended to a linked program: both run, in order.
    write("first.lsp", b'(println "first")\n')
    write("second.lsp", b'(println "second")\n(exit 0)\n')
    run([proto, "-e", '(link "./proto" "./two" (list "first.lsp"))'], tmp)
    run([proto, "-e", '(link "./two" "./two" (list "second.lsp"))'], tmp)
    out, rc = run([os.path.join(tmp, "two")], tmp)
    check("two linked containers", out == b"first\nsecond\n" and rc == 0, (out, rc))
    # Linking onto the running program itself.
    out, rc = run([proto, "-e", '(link "./proto" "./proto" (list "second.lsp"))'], tmp)
    check("link onto running program", out == b"true\n", out)
    out, rc = run([proto], tmp)
    check("relinked program runs", out == b"second\n" and rc == 0, (out, rc))

    # Refusals: no link header, and a header whose 255 slots are taken.
    out, _ = orv('(link "mix.py" "x" (list "main.lsp"))', tmp)
    check("no link header", out == b"\ninvalid Orvalis protoFile: mix.pynil\n", out)
    full = bytearray(open(BIN, "rb").read())
    at = full.find(LINK_MAGIC)
    full[at + 8] = 255
    write("full", bytes(full))
    out, _ = run([proto, "-n", "-e", '(link "full" "x" (list "main.lsp"))'], tmp)
    check("no free slot", out == b"\nno free link slot in fullnil\n", out)
    write("twice", bytes(full) + LINK_MAGIC + bytes(1040))
    out, _ = run([proto, "-n", "-e", '(link "twice" "x" (list "main.lsp"))'], tmp)
    check("two link headers", out == b"\ninvalid Orvalis protoFile: twicenil\n", out)
    check("nothing written", not os.path.exists(os.path.join(tmp, "x")))

print(f"{passed} passed, {failures} failed")
sys.exit(1 if failures else 0)
