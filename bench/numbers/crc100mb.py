import zlib
print(zlib.crc32(b"a" * 100000000))
