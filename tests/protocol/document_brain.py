#!/usr/bin/env python3
"""A brain for the Velmar wire protocol, written from docs/protocol.md alone.

It opens a pseudo-terminal, prints the path of its slave side on the first line of
stdout, and answers the commands that arrive on it, as the document's "The brain's side"
and "The simulated brain's I/O model" say, until SIGTERM or SIGINT.

Options:
  --format auto|1|10|11   which message formats to read (default auto: all three at once,
                          told apart by the start character, as the simulated brain does)
  --verbose               log every byte received and sent, and every frame, to stderr
  --selftest              check the encoders, decoders and checks against the document's
                          examples and exit (0 on success)
"""

import os
import re
import select
import signal
import struct
import sys
import termios
import tty

# --------------------------------------------------------------------------------------
# Checks

def crc16(data: bytes) -> int:
    """CRC-16/MODBUS: poly 0x8005 reflected (0xA001), init 0xFFFF, refin/refout, no xorout."""
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            if crc & 1:
                crc = (crc >> 1) ^ 0xA001
            else:
                crc >>= 1
    return crc


def sum256(data: bytes) -> int:
    return sum(data) & 0xFF


def check_of(verif: str, data: bytes) -> int:
    return crc16(data) if verif == "C" else sum256(data)


# --------------------------------------------------------------------------------------
# Frames

KINDS = "TtNn"
COMMAND_KINDS = "TN"
MAX_COUNT = 34
INT32_MIN, INT32_MAX = -2147483648, 2147483647
INT16_MIN, INT16_MAX = -32768, 32767

BIN_START = 0x01
ASCII_CMD, ASCII_ANS = ord(">"), ord("<")
TAVIX_CMD, TAVIX_ANS = ord("$"), ord("#")
CR, LF = 0x0D, 0x0A
ASCII_MAX = 300   # from the start character to the CR, both included
TAVIX_MAX = 449


class Frame:
    """A frame read off the line.

    state: 'complete', 'badcheck' or 'malformed'.
    fmt: 1, 10 or 11.  For 'badcheck', readable tells whether kind, sequence and address
    could be read (then kind, verif, seq, address are set).
    """

    def __init__(self, fmt, state, raw, kind=None, verif=None, seq=None, address=None,
                 code=None, values=None, readable=False, why=""):
        self.fmt = fmt
        self.state = state
        self.raw = raw
        self.kind = kind
        self.verif = verif
        self.seq = seq
        self.address = address
        self.code = code          # command number (commands) or status (answers)
        self.values = values
        self.readable = readable
        self.why = why

    def __repr__(self):
        return ("Frame(fmt=%s %s kind=%s verif=%s seq=%s addr=%s code=%s values=%s%s)" %
                (self.fmt, self.state, self.kind, self.verif, self.seq, self.address,
                 self.code, self.values, (" why=" + self.why) if self.why else ""))


def to_signed(v: int, bits: int) -> int:
    v &= (1 << bits) - 1
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


# ---- binary (format 1)

def encode_binary(kind, verif, seq, address, code, values) -> bytes:
    body = bytes([ord(kind), ord(verif), seq & 0xFF]) + struct.pack("<i", address)
    if kind in COMMAND_KINDS:
        body += struct.pack("<i", code)
    else:
        body += struct.pack("<h", code)
    body += bytes([len(values)])
    body += b"".join(struct.pack("<i", v) for v in values)
    if verif == "C":
        chk = struct.pack("<H", crc16(body))
    else:
        chk = bytes([sum256(body)])
    return bytes([BIN_START]) + body + chk


def try_binary(buf: bytearray):
    """buf[0] == 0x01.  Returns ('wait', None), ('noise', None) or ('frame', (Frame, length))."""
    if len(buf) < 3:
        return "wait", None
    kind, verif = chr(buf[1]), chr(buf[2])
    if kind not in KINDS or verif not in "CS":
        return "noise", None
    is_cmd = kind in COMMAND_KINDS
    count_at = 12 if is_cmd else 10
    if len(buf) <= count_at:
        return "wait", None
    count = buf[count_at]
    if count > MAX_COUNT:
        return "noise", None
    chklen = 2 if verif == "C" else 1
    total = count_at + 1 + 4 * count + chklen
    if len(buf) < total:
        return "wait", None
    raw = bytes(buf[:total])
    covered = raw[1:total - chklen]
    if verif == "C":
        got = raw[total - 2] | (raw[total - 1] << 8)
    else:
        got = raw[total - 1]
    seq = raw[3]
    address = struct.unpack("<i", raw[4:8])[0]
    if got != check_of(verif, covered):
        return "frame", (Frame(1, "badcheck", raw, kind, verif, seq, address,
                               readable=True, why="check %04X, computed %04X"
                               % (got, check_of(verif, covered))), total)
    if is_cmd:
        code = struct.unpack("<i", raw[8:12])[0]
    else:
        code = struct.unpack("<h", raw[8:10])[0]
    values = list(struct.unpack("<%di" % count, raw[count_at + 1:count_at + 1 + 4 * count]))
    return "frame", (Frame(1, "complete", raw, kind, verif, seq, address, code, values), total)


# ---- text formats, shared

HEX_RE = re.compile(rb"[0-9A-Fa-f]+\Z")
DEC_RE = re.compile(rb"-?[0-9]+\Z")


def is_hex(b: bytes) -> bool:
    return bool(HEX_RE.match(b))


def parse_dec(b: bytes, lo: int, hi: int):
    """A decimal number as the document describes it, or None."""
    if not DEC_RE.match(b):
        return None
    v = int(b.decode("ascii"))
    if v < lo or v > hi:
        return None
    return v


def judge_text(fmt, raw: bytes) -> Frame:
    """raw runs from the start character up to, not including, the CR."""
    start = raw[0]
    if fmt == 10:
        is_cmd_start = start == ASCII_CMD
    else:
        is_cmd_start = start == TAVIX_CMD

    def malformed(why, **kw):
        return Frame(fmt, "malformed", raw, why=why, **kw)

    # 4.1 malformed before the check is looked at
    if len(raw) < 2 or chr(raw[1]) not in KINDS:
        return malformed("no kind letter")
    kind = chr(raw[1])
    if fmt == 10:
        if len(raw) < 3:
            return malformed("no verification letter")
        verif = chr(raw[2])
    else:
        # "the one after the kind's comma"
        if len(raw) < 4 or raw[2] != ord(","):
            return malformed("no comma after the kind")
        verif = chr(raw[3])
    if verif not in "CS":
        return malformed("verification letter not C or S")
    if (kind in COMMAND_KINDS) != is_cmd_start:
        return malformed("start character and kind disagree")
    chklen = 4 if verif == "C" else 2
    head = 3 if fmt == 10 else 4          # start, kind, [comma,] verification
    star = 1 if fmt == 11 else 0
    if len(raw) < head + star + chklen:
        return malformed("too short to hold its check")
    chk = raw[len(raw) - chklen:]
    if fmt == 11 and raw[len(raw) - chklen - 1] != ord("*"):
        return malformed("check not preceded by *")
    if not is_hex(chk):
        return malformed("check not hexadecimal")
    covered = raw[1:len(raw) - chklen - star]
    computed = check_of(verif, covered)
    got = int(chk.decode("ascii"), 16)

    if got != computed:
        # 4.2 bad check.  Could sequence and address be read (for the brain's -2)?
        fr = Frame(fmt, "badcheck", raw, kind, verif,
                   why="check %X, computed %X" % (got, computed))
        if fmt == 10:
            # "the sequence and the 8 address digits are there and hexadecimal": looked
            # for among the covered characters only (not in the check's digits)
            s, a = covered[2:4], covered[4:12]
            if len(s) == 2 and len(a) == 8 and is_hex(s) and is_hex(a):
                fr.seq = int(s, 16)
                fr.address = to_signed(int(a, 16), 32)
                fr.readable = True
        else:
            # covered: kind , verif , seq , address , ...
            parts = covered.split(b",")
            if len(parts) >= 5:          # a comma ends the address
                seq = parse_dec(parts[2], 0, 255)
                addr = parse_dec(parts[3], INT32_MIN, INT32_MAX)
                if seq is not None and addr is not None:
                    fr.seq, fr.address, fr.readable = seq, addr, True
        return fr

    # 4.3 read the fields
    is_cmd = kind in COMMAND_KINDS
    if fmt == 10:
        body = covered[2:]                       # after kind and verification
        codelen = 8 if is_cmd else 4
        fixed = 2 + 8 + codelen + 2
        if len(body) < fixed:
            return malformed("wrong length", kind=kind, verif=verif)
        if not is_hex(body):
            return malformed("a character that is not a hexadecimal digit", kind=kind, verif=verif)
        seq = int(body[0:2], 16)
        address = to_signed(int(body[2:10], 16), 32)
        code = to_signed(int(body[10:10 + codelen], 16), codelen * 4)
        count = int(body[10 + codelen:fixed], 16)
        if count > MAX_COUNT:
            return malformed("count above 34", kind=kind, verif=verif)
        if len(body) != fixed + 8 * count:
            return malformed("wrong length for the count", kind=kind, verif=verif)
        values = [to_signed(int(body[fixed + 8 * i:fixed + 8 * i + 8], 16), 32)
                  for i in range(count)]
    else:
        parts = covered.split(b",")
        # kind, verif, seq, address, code, count, values...
        if len(parts) < 6:
            return malformed("too few fields", kind=kind, verif=verif)
        if len(parts[0]) != 1 or len(parts[1]) != 1:
            return malformed("kind or verification field not one letter", kind=kind, verif=verif)
        seq = parse_dec(parts[2], 0, 255)
        address = parse_dec(parts[3], INT32_MIN, INT32_MAX)
        if is_cmd:
            code = parse_dec(parts[4], INT32_MIN, INT32_MAX)
        else:
            code = parse_dec(parts[4], INT16_MIN, INT16_MAX)
        count = parse_dec(parts[5], 0, MAX_COUNT)
        if None in (seq, address, code, count):
            return malformed("a field that cannot be read", kind=kind, verif=verif)
        values = []
        for p in parts[6:]:
            v = parse_dec(p, INT32_MIN, INT32_MAX)
            if v is None:
                return malformed("a value that cannot be read", kind=kind, verif=verif)
            values.append(v)
        if len(values) != count:
            return malformed("count does not match the values", kind=kind, verif=verif)
    return Frame(fmt, "complete", raw, kind, verif, seq, address, code, values)


def encode_ascii(kind, verif, seq, address, code, values) -> bytes:
    is_cmd = kind in COMMAND_KINDS
    s = kind + verif + "%02X" % (seq & 0xFF) + "%08X" % (address & 0xFFFFFFFF)
    s += ("%08X" % (code & 0xFFFFFFFF)) if is_cmd else ("%04X" % (code & 0xFFFF))
    s += "%02X" % len(values)
    s += "".join("%08X" % (v & 0xFFFFFFFF) for v in values)
    b = s.encode("ascii")
    chk = ("%04X" if verif == "C" else "%02X") % check_of(verif, b)
    return (">" if is_cmd else "<").encode() + b + chk.encode() + b"\r"


def encode_tavix(kind, verif, seq, address, code, values) -> bytes:
    is_cmd = kind in COMMAND_KINDS
    fields = [kind, verif, str(seq & 0xFF), str(address), str(code), str(len(values))]
    fields += [str(v) for v in values]
    b = ",".join(fields).encode("ascii")
    chk = ("%04X" if verif == "C" else "%02X") % check_of(verif, b)
    return ("$" if is_cmd else "#").encode() + b + b"*" + chk.encode() + b"\r\n"


ENCODERS = {1: encode_binary, 10: encode_ascii, 11: encode_tavix}


# --------------------------------------------------------------------------------------
# The reader: the three formats at once (or one), told apart by the start character

class Reader:
    def __init__(self, formats, log):
        self.formats = formats
        self.buf = bytearray()
        self.log = log
        starts = set()
        if 1 in formats:
            starts.add(BIN_START)
        if 10 in formats:
            starts |= {ASCII_CMD, ASCII_ANS}
        if 11 in formats:
            starts |= {TAVIX_CMD, TAVIX_ANS}
        self.starts = starts

    def feed(self, data: bytes):
        self.buf += data

    def _skip_noise(self):
        i = 0
        while i < len(self.buf) and self.buf[i] not in self.starts:
            i += 1
        if i:
            self.log("noise: %s" % self.buf[:i].hex(" "))
            del self.buf[:i]

    def frames(self):
        """Yield every frame that can be settled with the bytes at hand."""
        while True:
            self._skip_noise()
            if not self.buf:
                return
            b0 = self.buf[0]
            if b0 == BIN_START:
                what, res = try_binary(self.buf)
                if what == "wait":
                    return
                if what == "noise":
                    self.log("noise: 01 (not a plausible binary start)")
                    del self.buf[:1]
                    continue
                frame, n = res
                del self.buf[:n]
                yield frame
                continue
            fmt = 10 if b0 in (ASCII_CMD, ASCII_ANS) else 11
            limit = ASCII_MAX if fmt == 10 else TAVIX_MAX
            cr = self.buf.find(bytes([CR]), 0, limit)
            if cr < 0:
                if len(self.buf) >= limit:
                    self.log("malformed: no CR within %d bytes; start %r dropped"
                             % (limit, chr(b0)))
                    del self.buf[:1]
                    yield Frame(fmt, "malformed", bytes([b0]), why="no CR")
                    continue
                return
            raw = bytes(self.buf[:cr])
            n = cr + 1
            if n < len(self.buf) and self.buf[n] == LF:
                n += 1       # an LF that arrived together with the CR belongs to the frame
            del self.buf[:n]
            yield judge_text(fmt, raw)


# --------------------------------------------------------------------------------------
# The brain's I/O model

def wrap32(v: int) -> int:
    return to_signed(v, 32)


class Brain:
    def __init__(self, log):
        self.points = {}      # address -> list of 16 ints
        self.log = log

    def pts(self, address):
        return self.points.setdefault(address, [0] * 16)

    def answer_for(self, fr: Frame):
        """The answer frame's (status, values) for a complete command, or None."""
        p = self.pts(fr.address)
        v = fr.values
        cmd = fr.code
        if fr.kind == "T":
            if len(v) != 34:
                return -5, []
            modifiers, positions, info = v[0:2], v[2:18], v[18:34]
            if cmd == 0:
                return 0, list(info)
            if cmd == 1:
                for i in range(16):
                    if positions[i] != 0:
                        p[i] = info[i]
                return 0, list(p)
            if cmd == 2:
                return 0, list(p)
            if cmd == 3:
                for i in range(16):
                    if positions[i] != 0:
                        p[i] = wrap32(p[i] + modifiers[0])
                return 0, list(p)
            return -1, []
        else:  # "N"
            if len(v) != 18:
                return -5, []
            first, count, send = v[0], v[1], v[2:18]
            if cmd == 0:
                return 0, list(send)
            if cmd == 1:
                if not (0 <= first <= 16 and 0 <= count <= 16 and first + count <= 16):
                    return -5, []
                for i in range(count):
                    p[first + i] = send[i]
                return 0, list(p)
            if cmd == 2:
                return 0, list(p)
            return -1, []

    def handle(self, fr: Frame):
        """The bytes to send in answer to a frame, or None."""
        if fr.state == "malformed":
            return None
        if fr.kind not in COMMAND_KINDS:
            return None       # silent on answers (complete or badly checked)
        if fr.state == "badcheck":
            if not fr.readable:
                return None
            status, values = -2, []
        else:
            status, values = self.answer_for(fr)
        return ENCODERS[fr.fmt](fr.kind.lower(), fr.verif, fr.seq, fr.address, status, values)


# --------------------------------------------------------------------------------------
# Self-test against the document's examples

def selftest():
    ok = True

    def expect(name, got, want):
        nonlocal ok
        if got != want:
            ok = False
            print("FAIL %s:\n  got  %r\n  want %r" % (name, got, want))
        else:
            print("ok   %s" % name)

    expect("crc16 123456789", crc16(b"123456789"), 0x4B37)
    expect("sum256 123456789", sum256(b"123456789"), 0xDD)

    send = [2, 2, 100, -1] + [0] * 14
    pts = [0, 0, 100, -1] + [0] * 12
    # binary
    cmd = encode_binary("N", "C", 42, 5, 1, send)
    expect("binary command length", len(cmd), 87)
    expect("binary command head", cmd[:32].hex(" ").upper(),
           "01 4E 43 2A 05 00 00 00 01 00 00 00 12 02 00 00 "
           "00 02 00 00 00 64 00 00 00 FF FF FF FF 00 00 00")
    expect("binary command check", cmd[-2:].hex(" ").upper(), "DE 39")
    ans = encode_binary("n", "C", 42, 5, 0, pts)
    expect("binary answer length", len(ans), 77)
    expect("binary answer check", ans[-2:].hex(" ").upper(), "02 5F")
    expect("binary -5 C", encode_binary("n", "C", 42, 5, -5, []).hex(" ").upper(),
           "01 6E 43 2A 05 00 00 00 FB FF 00 D0 19")
    expect("binary -5 S", encode_binary("n", "S", 42, 5, -5, []).hex(" ").upper(),
           "01 6E 53 2A 05 00 00 00 FB FF 00 EA")
    # ascii
    a = encode_ascii("N", "C", 42, 5, 1, send)
    expect("ascii command", a, b">NC2A000000050000000112000000020000000200000064FFFFFFFF"
           + b"00000000" * 14 + b"F506\r")
    expect("ascii command length (CR included)", len(a), 172)
    expect("ascii answer", encode_ascii("n", "C", 42, 5, 0, pts),
           b"<nC2A00000005000010" + b"00000000" * 2 + b"00000064FFFFFFFF"
           + b"00000000" * 12 + b"C86F\r")
    expect("ascii -5 C", encode_ascii("n", "C", 42, 5, -5, []), b"<nC2A00000005FFFB003802\r")
    expect("ascii -5 S", encode_ascii("n", "S", 42, 5, -5, []), b"<nS2A00000005FFFB002D\r")
    # tavix
    expect("tavix command", encode_tavix("N", "C", 42, 5, 1, send),
           b"$N,C,42,5,1,18,2,2,100,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0*F1E1\r\n")
    expect("tavix answer", encode_tavix("n", "C", 42, 5, 0, pts),
           b"#n,C,42,5,0,16,0,0,100,-1,0,0,0,0,0,0,0,0,0,0,0,0*68B9\r\n")
    expect("tavix -5 C", encode_tavix("n", "C", 42, 5, -5, []), b"#n,C,42,5,-5,0*A106\r\n")
    expect("tavix -5 S", encode_tavix("n", "S", 42, 5, -5, []), b"#n,S,42,5,-5,0*CA\r\n")

    # reading and answering, through the brain
    def run(data, fmts=(1, 10, 11)):
        r = Reader(set(fmts), lambda s: None)
        b = Brain(lambda s: None)
        r.feed(data)
        out = []
        for fr in r.frames():
            a = b.handle(fr)
            if a:
                out.append(a)
        return out, b

    out, b = run(b"\x00\xff" + cmd)
    expect("binary example answered", out, [ans])
    out, b = run(a)
    expect("ascii example answered", out, [encode_ascii("n", "C", 42, 5, 0, pts)])
    t = encode_tavix("N", "C", 42, 5, 1, send)
    out, b = run(b"noise" + t)
    expect("tavix example answered", out, [encode_tavix("n", "C", 42, 5, 0, pts)])
    # lower-case hex accepted, check over the characters as sent
    lo = b"NC2A0000000500000001120000000200000002" + b"00000064ffffffff" + b"00000000" * 14
    lo_frame = b">" + lo + ("%04x" % crc16(lo)).encode() + b"\r"
    out, b = run(lo_frame)
    expect("ascii lower case", out, [encode_ascii("n", "C", 42, 5, 0, pts)])
    # leading zeros and -0 in Tavix
    body = b"N,S,007,-0,2,18,0,0" + b",0" * 16
    out, b = run(b"$" + body + b"*" + ("%02X" % sum256(body)).encode() + b"\r")
    expect("tavix leading zeros", out, [encode_tavix("n", "S", 7, 0, 0, [0] * 16)])
    # a blank makes it malformed: silent
    body = b"N,S,7,0,2,18,0,0" + b",0" * 15 + b", 0"
    out, b = run(b"$" + body + b"*" + ("%02X" % sum256(body)).encode() + b"\r")
    expect("tavix blank silent", out, [])
    # bad check -> -2 with sequence and address
    bad = bytearray(cmd)
    bad[-1] ^= 1
    out, b = run(bytes(bad))
    expect("binary bad check -2", out, [encode_binary("n", "C", 42, 5, -2, [])])
    bad = bytearray(a)
    bad[-2] = ord("7")
    out, b = run(bytes(bad))
    expect("ascii bad check -2", out, [encode_ascii("n", "C", 42, 5, -2, [])])
    bad = bytearray(t)
    bad[-3] = ord("0")
    out, b = run(bytes(bad))
    expect("tavix bad check -2", out, [encode_tavix("n", "C", 42, 5, -2, [])])
    # ASCII bad check with the address cut short: silent
    short = b"NC2A000005"
    out, b = run(b">" + short + ("%04X" % (crc16(short) ^ 1)).encode() + b"\r")
    expect("ascii bad check, address unreadable: silent", out, [])
    # Tavix bad check with no comma after the address: silent
    short = b"N,S,42,5"
    out, b = run(b"$" + short + b"*" + ("%02X" % (sum256(short) ^ 1)).encode() + b"\r\n")
    expect("tavix bad check, address not ended by a comma: silent", out, [])
    # a late LF and CR-alone Tavix frames are read alike
    out, b = run(t[:-1] + b"\n")
    expect("tavix frame ending in CR alone, then a late LF", len(out), 1)
    # binary count above 34 (0x40): the 0x01 is noise, the frame after it is read.  (With a
    # count of 0x23, that is '#', the brain would take the '#' for a Tavix-format start and
    # wait for its CR: reading three formats at once has that cost; see the report.)
    out, b = run(b"\x01TC\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40" + cmd)
    expect("binary count above 34 skipped", out, [ans])
    # a text start with no CR within 300 bytes is noise; the next frame is read
    out, b = run(b">" + b"0" * 320 + a)
    expect("ascii no CR within 300 bytes", out, [encode_ascii("n", "C", 42, 5, 0, pts)])
    # wrong count -5, unknown command -1, out of range write -5
    out, b = run(encode_tavix("T", "S", 1, 3, 9, [0] * 33))
    expect("tavix wrong count -5", out, [encode_tavix("t", "S", 1, 3, -5, [])])
    out, b = run(encode_tavix("T", "S", 1, 3, 9, [0] * 34))
    expect("tavix unknown -1", out, [encode_tavix("t", "S", 1, 3, -1, [])])
    out, b = run(encode_binary("N", "S", 1, 3, 1, [15, 2] + [0] * 16))
    expect("nimbal out of range -5", out, [encode_binary("n", "S", 1, 3, -5, [])])
    # answers are not answered
    out, b = run(ans + encode_ascii("n", "C", 42, 5, 0, pts))
    expect("answers silent", out, [])
    # tavix add modulo 2^32
    r = Reader({1, 10, 11}, lambda s: None)
    br = Brain(lambda s: None)
    r.feed(encode_binary("T", "C", 1, 9, 1, [0, 0] + [1] + [0] * 15 + [INT32_MAX] + [0] * 15))
    r.feed(encode_binary("T", "C", 2, 9, 3, [1, 0] + [1] + [0] * 15 + [0] * 16))
    outs = [br.handle(f) for f in r.frames()]
    expect("tavix add wraps", outs[-1],
           encode_binary("t", "C", 2, 9, 0, [INT32_MIN] + [0] * 15))
    return 0 if ok else 1


# --------------------------------------------------------------------------------------
# Main

def main(argv):
    verbose = "--verbose" in argv
    if "--selftest" in argv:
        return selftest()
    formats = {1, 10, 11}
    if "--format" in argv:
        f = argv[argv.index("--format") + 1]
        if f != "auto":
            formats = {int(f)}

    def log(msg):
        if verbose:
            sys.stderr.write("brain: %s\n" % msg)
            sys.stderr.flush()

    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    # Keep the slave open ourselves, so the master never sees a hang-up when the driver
    # closes its side between exchanges.
    sys.stdout.write(os.ttyname(slave) + "\n")
    sys.stdout.flush()

    stop = []

    def on_signal(signum, _frame):
        stop.append(signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)

    reader = Reader(formats, log)
    brain = Brain(log)
    while not stop:
        try:
            r, _, _ = select.select([master], [], [], 0.2)
        except InterruptedError:
            continue
        if not r:
            continue
        try:
            data = os.read(master, 4096)
        except OSError as e:
            log("read: %s" % e)
            continue
        if not data:
            continue
        log("recv %d: %s" % (len(data), data.hex(" ")))
        reader.feed(data)
        for fr in reader.frames():
            log("frame %r" % fr)
            out = brain.handle(fr)
            if out is None:
                log("(no answer)")
                continue
            log("send %d: %s%s" % (len(out), out.hex(" "),
                                   "" if fr.fmt == 1 else "  %r" % out))
            view = memoryview(out)
            while view:
                n = os.write(master, view)
                view = view[n:]
    log("stopped by signal %d" % stop[0])
    os.close(master)
    os.close(slave)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
