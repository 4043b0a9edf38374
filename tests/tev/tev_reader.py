#!/usr/bin/env python3
"""A second, independent TEV reader written from archivers/tev/FORMAT.md alone.

    tev_reader.py list ARCHIVE           one line per entry: type, size, crc, mtime, name
    tev_reader.py extract ARCHIVE DEST   extracts every entry (refuses unsafe names)

Exit status 0 on success, 1 on a damaged or unreadable archive.
"""
import lzma
import os
import struct
import sys
import zlib

MAGIC = bytes([0x89, 0x54, 0x45, 0x56, 0x0D, 0x0A, 0x1A, 0x0A])
TRAILER_MAGIC = b"TEVTAIL\x1a"
MAX_TABLE = 256 << 20
MAX_BLOCK = 64 << 20
MAX_DICT = 64 << 20
FILETIME_UNIX_EPOCH = 116444736000000000


class Damaged(Exception):
    pass


def decode(method, stored, raw_size, filt=0):
    if filt != 0 and method != 2:
        raise Damaged("a filter on a block that is not LZMA")
    if method == 0:
        if len(stored) != raw_size:
            raise Damaged("stored size mismatch")
        return stored
    if method == 2:
        return decode_lzma(stored, raw_size, filt)
    if method != 1:
        raise Damaged("unknown method %d" % method)
    d = zlib.decompressobj(-15)
    raw = d.decompress(stored, raw_size)
    if len(raw) != raw_size or not d.eof or d.unconsumed_tail or d.unused_data:
        raise Damaged("deflate data does not match its sizes")
    return raw


def decode_lzma(stored, raw_size, filt=0):
    if len(stored) < 5:
        raise Damaged("LZMA block too short")
    props, dict_size = stored[0], struct.unpack_from("<I", stored, 1)[0]
    if props >= 225:
        raise Damaged("LZMA properties")
    lc, lp, pb = props % 9, props // 9 % 5, props // 45
    if lc + lp > 4 or not 4096 <= dict_size <= MAX_DICT:
        raise Damaged("LZMA properties")
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": lc, "lp": lp, "pb": pb}]
    if filt == 1:
        # x86 branch filter: xz's BCJ x86, starting at position 0 of the block
        filters.insert(0, {"id": lzma.FILTER_X86})
    d = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=filters)
    raw = d.decompress(stored[5:], raw_size + 1)
    if len(raw) != raw_size or not d.eof or d.unused_data:
        raise Damaged("LZMA data does not match its sizes")
    return raw


class Archive:
    def __init__(self, path):
        self.f = open(path, "rb")
        size = os.fstat(self.f.fileno()).st_size
        if size < 32 + 48:
            raise Damaged("too short")
        head = self.read_at(0, 32)
        if head[:8] != MAGIC:
            raise Damaged("not a TEV archive")
        if zlib.crc32(head[:28]) != struct.unpack_from("<I", head, 28)[0]:
            raise Damaged("header CRC")
        major, _minor, flags = struct.unpack_from("<HHI", head, 8)
        if major not in (1, 2, 3, 4) or flags != 0:
            raise Damaged("unsupported version")

        tail = self.read_at(size - 48, 48)
        if tail[36:44] != TRAILER_MAGIC or zlib.crc32(tail[:44]) != struct.unpack_from("<I", tail, 44)[0]:
            raise Damaged("trailer")
        t_off, t_stored, t_raw, t_method = struct.unpack_from("<QIIB", tail, 0)
        t_crc, arc_size = struct.unpack_from("<IQ", tail, 20)
        if arc_size != size:
            raise Damaged("archive size")
        if t_method not in (0, 1, 2) or t_raw < 16 or t_raw > MAX_TABLE or t_stored > MAX_TABLE:
            raise Damaged("table sizes")
        if t_method == 0 and t_stored != t_raw:
            raise Damaged("table sizes")
        if t_off < 32 or t_off + t_stored > size - 48:
            raise Damaged("table position")
        stored = self.read_at(t_off, t_stored)
        if zlib.crc32(stored) != t_crc:
            raise Damaged("table CRC")
        table = decode(t_method, stored, t_raw)

        if table[:4] != b"TEVD":
            raise Damaged("table magic")
        nblocks, nentries = struct.unpack_from("<II", table, 4)
        pos = 16
        if nblocks > (len(table) - pos) // 24:
            raise Damaged("block count")
        self.blocks = []  # (file offset, stored size, raw size, method, crc, stream start)
        start = 0
        stored_end = 32
        for _ in range(nblocks):
            off, ssize, rsize, method, filt = struct.unpack_from("<QIIBB", table, pos)
            crc = struct.unpack_from("<I", table, pos + 20)[0]
            pos += 24
            if major < 3:
                filt = 0  # reserved before 3.0
            if method not in (0, 1, 2) or not 1 <= rsize <= MAX_BLOCK or ssize > MAX_BLOCK:
                raise Damaged("block record")
            if filt not in (0, 1) or (filt != 0 and method != 2):
                raise Damaged("block filter")
            if method == 0 and ssize != rsize:
                raise Damaged("block record")
            if off < stored_end or off + ssize > t_off:
                raise Damaged("block position")
            stored_end = off + ssize
            self.blocks.append((off, ssize, rsize, method, crc, start, filt))
            start += rsize
        self.stream_size = start
        fixed = 51 if major >= 3 else 52
        if nentries > (len(table) - pos) // fixed:
            raise Damaged("entry count")
        if major >= 3:
            # 3.0: the entries' fields in columns, each field for every entry, then the names
            cols = []
            for fmt, width in (("B", 1), ("H", 2), ("I", 4), ("Q", 8), ("Q", 8), ("Q", 8), ("Q", 8), ("Q", 8), ("I", 4)):
                cols.append(struct.unpack_from("<%d%s" % (nentries, fmt), table, pos))
                pos += width * nentries
            records = [tuple(c[i] for c in cols) for i in range(nentries)]
        else:
            records = None
        self.entries = []
        for i in range(nentries):
            if records is not None:
                etype, nlen, attrs, mtime, ctime, atime, esize, eoff, ecrc = records[i]
            else:
                if len(table) - pos < 52:
                    raise Damaged("entry record")
                etype, _r, nlen, attrs, mtime, ctime, atime, esize, eoff, ecrc = struct.unpack_from(
                    "<BBHIQQQQQI", table, pos)
                pos += 52
            raw_name = table[pos:pos + nlen]
            if len(raw_name) != nlen:
                raise Damaged("name")
            pos += nlen
            name = raw_name.decode("utf-8")
            parts = name.split("/")
            if not name or "\\" in name or "\0" in name or any(p in ("", ".", "..") for p in parts):
                raise Damaged("bad name %r" % name)
            if etype not in (0, 1):
                raise Damaged("entry type")
            if etype == 1 and esize != 0:
                raise Damaged("folder with data")
            if etype == 0 and eoff + esize > self.stream_size:
                raise Damaged("data outside the stream")
            self.entries.append(dict(type=etype, name=name, attrs=attrs, mtime=mtime, ctime=ctime,
                                     atime=atime, size=esize, offset=eoff, crc=ecrc))
        # From 4.0 on, files may share the very same range (a copy stored once).
        ranges = sorted((e["offset"], e["size"]) for e in self.entries if e["type"] == 0 and e["size"])
        if major >= 4:
            ranges = sorted(set(ranges))
        for (o1, s1), (o2, _s2) in zip(ranges, ranges[1:]):
            if o2 < o1 + s1:
                raise Damaged("overlapping data")

    def read_at(self, offset, n):
        self.f.seek(offset)
        data = self.f.read(n)
        if len(data) != n:
            raise Damaged("short read")
        return data

    def block(self, k):
        off, ssize, rsize, method, crc, _start, filt = self.blocks[k]
        stored = self.read_at(off, ssize)
        if zlib.crc32(stored) != crc:
            raise Damaged("block CRC")
        return decode(method, stored, rsize, filt)

    def data(self, e):
        """Yields the entry's data in pieces, block by block."""
        if e["size"] == 0:
            return
        starts = [b[5] for b in self.blocks]
        lo, hi = 0, len(starts) - 1
        while lo < hi:  # last block whose start <= offset
            mid = (lo + hi + 1) // 2
            if starts[mid] <= e["offset"]:
                lo = mid
            else:
                hi = mid - 1
        pos, end, k = e["offset"], e["offset"] + e["size"], lo
        while pos < end:
            raw = self.block(k)
            start = self.blocks[k][5]
            piece = raw[pos - start:min(end, start + len(raw)) - start]
            yield piece
            pos += len(piece)
            k += 1


def safe_path(dest, name):
    for part in name.split("/"):
        if ":" in part or part.strip(". ") == "" or any(ord(c) < 32 for c in part):
            raise Damaged("unsafe name %r" % name)
        if part.split(".")[0].upper() in ("CON", "PRN", "AUX", "NUL") or \
                part.split(".")[0].upper()[:3] in ("COM", "LPT") and part.split(".")[0][3:].isdigit():
            raise Damaged("unsafe name %r" % name)
    return os.path.join(dest, *name.split("/"))


def unix_time(filetime):
    return (filetime - FILETIME_UNIX_EPOCH) / 1e7


def main(argv):
    if len(argv) < 3 or argv[1] not in ("list", "extract"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        a = Archive(argv[2])
        if argv[1] == "list":
            for e in a.entries:
                print("%s %d %08x %d %s" % ("d" if e["type"] else "f", e["size"], e["crc"], e["mtime"], e["name"]))
            return 0
        dest = argv[3]
        targets = [(e, safe_path(dest, e["name"])) for e in a.entries]
        os.makedirs(dest, exist_ok=True)
        for e, path in targets:
            if e["type"] == 1:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            crc = 0
            with open(path + ".part", "wb") as out:
                for piece in a.data(e):
                    crc = zlib.crc32(piece, crc)
                    out.write(piece)
            if crc != e["crc"]:
                os.remove(path + ".part")
                raise Damaged("CRC of %s" % e["name"])
            os.replace(path + ".part", path)
            if e["mtime"]:
                os.utime(path, ns=(os.stat(path).st_atime_ns, (e["mtime"] - FILETIME_UNIX_EPOCH) * 100))
        for e, path in reversed(targets):
            if e["type"] == 1 and e["mtime"]:
                os.utime(path, ns=(os.stat(path).st_atime_ns, (e["mtime"] - FILETIME_UNIX_EPOCH) * 100))
        return 0
    except (Damaged, UnicodeDecodeError, struct.error, zlib.error, lzma.LZMAError) as err:
        print("tev_reader: %s" % err, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
