#!/usr/bin/env python3
"""A ZTL module on a pseudo-terminal, written from the module's side of the wire.

It opens a pty pair, prints the path of the terminal side (the port a configurator opens) as
its first line, and answers as one module in one protocol: the ZTL-USB framed protocol or
Modbus-RTU. Its records are its own: an application identity, diagnostics of two boards, a
128-byte configuration, a running clock, 18 TS channels whose stamps keep changing, TU outputs
that switch, and an archive of packets. Over ZTL-USB it takes a firmware update: blocks,
empty blocks, the CRC-32 check, the finish, and after the restart it reports the new image's
identity.

The line can behave like the devices met in the field:
  --usb          a USB module: the reply leaves within a millisecond, whatever the baud rate
  --rs485 BAUD   an RS-485 module set to BAUD: every byte takes its wire time at the settings
                 the configurator gave the pty (start, 8 data, parity, stop bits); a request at
                 another speed is noise to the module and gets no answer
  --echo         a 2-wire RS-485 adapter: every byte sent comes back to the sender first
  --split        replies arrive in 2 or 3 pieces with gaps of a few milliseconds
  --drop N       every Nth request is not answered
  --ignore WHAT  requests for WHAT (tu, write-clock, config, ...) are not answered
  --refuse WHAT  requests for WHAT are refused ("D" CR LF; Modbus exception 4) and not done

--records FILE gets the module's records as JSON at start; --log FILE gets one JSON line per
request and per value served, so that a test can tell what the module answered.
"""

import argparse
import binascii
import json
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

FIRMWARE_SIZE = 131072
FIRMWARE_BLOCK = 2048
TS_COUNT = 18  # board 1 is a TS board of 18 inputs
TS_RECORD = 15
RETRO_RECORD = 71

# ZTL-USB memory map
ZTL_IDENTITY = 0x0000
ZTL_CLOCK = 0x0100
ZTL_DIAG = 0x0200
ZTL_CONFIG = 0x0300
ZTL_TS = 0x0400
ZTL_RETRO = 0x0800

# Modbus-RTU holding registers
MB_IDENTITY = 0x0100
MB_CONFIG = 0x0200
MB_CLOCK = 0x0500
MB_DIAG = 0x0700
MB_TS = 0x0800


def crc16_modbus(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def ztl_checksum(body):
    return (-sum(body)) & 0xFF


def ztl_reply(address, operation, data=b""):
    body = bytes([len(data), address >> 8, address & 0xFF, operation]) + bytes(data)
    return b":" + body + bytes([ztl_checksum(body)]) + b".\r\n"


def modbus_frame(body):
    return bytes(body) + struct.pack("<H", crc16_modbus(body))


def day_of_week(year, month, day):
    """1 = Sunday ... 7 = Saturday (Zeller's congruence, Gregorian)."""
    if month < 3:
        month += 12
        year -= 1
    k, j = year % 100, year // 100
    h = (day + (13 * (month + 1)) // 5 + k + k // 4 + j // 4 + 5 * j) % 7  # 0 = Saturday
    return (h + 6) % 7 + 1


def days_in_month(year, month):
    if month == 2:
        return 29 if (year % 4 == 0 and year % 100 != 0) or year % 400 == 0 else 28
    return 30 if month in (4, 6, 9, 11) else 31


class ModuleClock:
    """The module's real-time clock: a set date and time that runs on with the host's clock."""

    def __init__(self, year, month, day, hour, minute, second, ms):
        self.set(year, month, day, hour, minute, second, ms)

    def set(self, year, month, day, hour, minute, second, ms):
        self.base = (year, month, day)
        self.base_ms = ((hour * 60 + minute) * 60 + second) * 1000 + ms
        self.set_at = time.monotonic()

    def now(self):
        """(year, month, day, dayOfWeek, hour, minute, second, ms) at this moment."""
        total = self.base_ms + int((time.monotonic() - self.set_at) * 1000)
        year, month, day = self.base
        days, ms_of_day = divmod(total, 86400000)
        for _ in range(days):
            day += 1
            if day > days_in_month(year, month):
                day, month = 1, month + 1
                if month > 12:
                    month, year = 1, year + 1
        second_of_day, ms = divmod(ms_of_day, 1000)
        hour, rest = divmod(second_of_day, 3600)
        minute, second = divmod(rest, 60)
        return year, month, day, day_of_week(year, month, day), hour, minute, second, ms

    def device_time(self):
        year, month, day, dow, hour, minute, second, ms = self.now()
        return bytes([day, month, (year - 2000) & 0xFF, dow, hour, minute, second]) + \
            struct.pack("<H", ms)


def device_time_list(raw):
    day, month, year, dow, hour, minute, second = raw[:7]
    ms = raw[7] | raw[8] << 8
    return [day, month, year, dow, hour, minute, second, ms]


class Module:
    """What the module holds and how it answers a request, whichever protocol carried it."""

    def __init__(self, archive_count, log):
        self.log = log
        self.identity = b"ApplZTL\0" + bytes([3, 7]) + b"14.03.2026\0\0" + b"PEER-MK2\0\0"
        assert len(self.identity) == 32
        # statusFlags: user configuration, clock synchronised, board 1 reports an error;
        # reset causes: power-on and watchdog; boards ТС-18 and ТУ-18; battery code 3000.
        self.diagnostics = bytes([0x06, 0x14, 1, 2]) + struct.pack("<H", 3000)
        config = bytearray(128)
        struct.pack_into("<I", config, 0, 57600)
        config[4] = 1          # odd parity
        config[5] = 2          # stop bits
        config[6] = 17         # network address
        config[7] = 1          # IEC 60870-5-101
        config[8] = 200        # maximum message length
        struct.pack_into("<H", config, 9, 20)       # TS filtering, ms
        struct.pack_into("<H", config, 11, 3000)    # TU duration, ms
        config[13] = 2         # two-relay with confirmation: a ТУ-18 board drives 6 outputs
        struct.pack_into("<H", config, 14, 150)     # TU delay
        struct.pack_into("<H", config, 16, 250)     # TU group delay
        struct.pack_into("<H", config, 18, 0x0040)  # first TS address
        struct.pack_into("<H", config, 20, 0x0120)  # first TU address (coil 288)
        struct.pack_into("<H", config, 22, 5000)    # TU group duration
        for i in range(24, 128):
            config[i] = (i * 37 + 11) & 0xFF
        self.config = config
        self.tu_count = 6
        self.tu_states = [False] * self.tu_count
        self.clock = ModuleClock(2026, 3, 14, 9, 26, 53, 250)
        self.ts = []
        for i in range(TS_COUNT):
            record = bytearray(TS_RECORD)
            struct.pack_into("<H", record, 0, i + 1)
            record[2] = (i % 2) | (0x02 if i % 5 == 4 else 0) | (0x80 if i % 7 == 6 else 0)
            record[3] = i * 3
            # each input changed last at its own time before the module's clock was set
            stamp = bytes([13, 3, 26, day_of_week(2026, 3, 13), 8 + i // 10, (i * 7) % 60,
                           (i * 13) % 60]) + struct.pack("<H", (i * 111) % 1000)
            record[6:15] = stamp
            self.ts.append(record)
        self.ts_changes = 0
        self.ts_started = time.monotonic()
        self.archive = bytearray()
        for i in range(archive_count):
            length = [5, 0, 64, 70, 12, 33, 1, 200][i % 8]
            record = bytearray(RETRO_RECORD)
            record[0] = i % 2
            record[1] = length
            record[2] = (10 + i) % 24
            record[3] = (i * 11) % 60
            record[4] = (i * 17 + 3) % 60
            struct.pack_into("<H", record, 5, (i * 123 + 7) % 1000)
            for j in range(64):
                record[7 + j] = (i * 29 + j * 7 + 1) & 0xFF
            self.archive += record
        self.archive_count = archive_count
        # Firmware staging: the block being received and the image built from committed blocks.
        self.block = bytearray(b"\xff" * FIRMWARE_BLOCK)
        self.image = bytearray(b"\xff" * FIRMWARE_SIZE)
        self.image_verified = False

    # -- the records as a test reads them -------------------------------------------------
    def records(self):
        archive = []
        for i in range(self.archive_count):
            r = self.archive[i * RETRO_RECORD:(i + 1) * RETRO_RECORD]
            archive.append({"direction": r[0], "length": r[1], "hour": r[2], "minute": r[3],
                            "second": r[4], "ms": r[5] | r[6] << 8, "data": r[7:71].hex()})
        return {"identity": self.identity.hex(), "diagnostics": self.diagnostics.hex(),
                "config": self.config.hex(), "tsCount": TS_COUNT, "tuCount": self.tu_count,
                "tuStartAddress": struct.unpack_from("<H", self.config, 20)[0],
                "archive": archive}

    # -- TS inputs: one input changes every 0.3 s, stamped with the module's clock ------------
    def update_ts(self):
        due = int((time.monotonic() - self.ts_started) / 0.3)
        while self.ts_changes < due:
            self.ts_changes += 1
            i = (self.ts_changes * 7) % TS_COUNT
            record = self.ts[i]
            record[2] ^= 0x01
            record[3] = (record[3] + 1) & 0xFF
            record[6:15] = self.clock.device_time()

    def ts_bytes(self):
        self.update_ts()
        return b"".join(bytes(r) for r in self.ts)

    def log_ts_served(self, first_byte, count):
        """Logs every TS record that one reply carried whole."""
        for i in range(TS_COUNT):
            start = i * TS_RECORD
            if start >= first_byte and start + TS_RECORD <= first_byte + count:
                r = self.ts[i]
                self.log({"served": "ts", "channel": i + 1, "flags": r[2], "buffer": r[3],
                          "stamp": device_time_list(r[6:15])})

    def clock_bytes(self):
        raw = self.clock.device_time()
        self.log({"served": "clock", "value": device_time_list(raw)})
        return raw

    def set_clock(self, raw):
        day, month, year, _, hour, minute, second = raw[:7]
        ms = raw[7] | raw[8] << 8
        self.log({"written": "clock", "value": device_time_list(raw)})
        if not (1 <= month <= 12 and 1 <= day <= days_in_month(2000 + year, month)
                and hour < 24 and minute < 60 and second < 60 and ms < 1000):
            return False
        self.clock.set(2000 + year, month, day, hour, minute, second, ms)
        return True

    def switch_tu(self, index, on):
        if index >= self.tu_count:
            return False
        self.tu_states[index] = on
        self.log({"switched": "tu", "index": index, "on": on})
        return True

    # -- ZTL-USB ---------------------------------------------------------------------------
    def ztl_area(self, address, count):
        """(what, bytes, offset) for a read inside one area of the memory map, else None."""
        areas = [("identity", ZTL_IDENTITY, 32), ("clock", ZTL_CLOCK, 9),
                 ("diagnostics", ZTL_DIAG, 6), ("config", ZTL_CONFIG, 128),
                 ("ts", ZTL_TS, TS_COUNT * TS_RECORD),
                 ("archive", ZTL_RETRO, self.archive_count * RETRO_RECORD)]
        for what, start, size in areas:
            if start <= address and address + count <= start + size:
                return what, address - start
        return None

    def answer_ztl(self, frame):
        """frame: a whole request with a good checksum. Returns (what, reply bytes)."""
        n, address, operation = frame[1], frame[2] << 8 | frame[3], frame[4]
        payload = frame[5:5 + n]
        if operation == 0:
            if n != 2:
                return "read", b"D\r\n"
            count = payload[0] << 8 | payload[1]
            area = self.ztl_area(address, count) if 0 < count <= 250 else None
            if area is None:
                return "read", b"D\r\n"
            what, offset = area
            if what == "identity":
                data = self.identity
            elif what == "clock":
                data = self.clock_bytes()
            elif what == "diagnostics":
                data = self.diagnostics
            elif what == "config":
                data = bytes(self.config)
            elif what == "ts":
                data = self.ts_bytes()
                self.log_ts_served(offset, count)
            else:
                data = bytes(self.archive)
            return what, ztl_reply(address, 0, data[offset:offset + count])
        if operation == 1:
            if ZTL_CONFIG <= address and address + n <= ZTL_CONFIG + 128 and n > 0:
                self.config[address - ZTL_CONFIG:address - ZTL_CONFIG + n] = payload
                self.log({"written": "config", "address": address, "data": payload.hex()})
                return "write-config", ztl_reply(address, 1)
            if address == ZTL_CLOCK and n == 9:
                if not self.set_clock(payload):
                    return "write-clock", b"D\r\n"
                return "write-clock", ztl_reply(address, 1)
            return "write", b"D\r\n"
        if operation == 2 and n >= 1:
            command = payload[0]
            if command == 0 and n == 3:
                if not self.switch_tu(payload[1], payload[2] != 0):
                    return "tu", b"D\r\n"
                return "tu", ztl_reply(0, 2, payload)
            if command == 2 and n == 1:
                return "archive-count", ztl_reply(0, 2, bytes([self.archive_count]))
            if command == 3 and n == 1:
                self.restart()
                return "restart", ztl_reply(0, 2, payload)
            if command in (5, 8) and n == 3:
                index = payload[1] << 8 | payload[2]
                if index >= FIRMWARE_SIZE // FIRMWARE_BLOCK:
                    return "firmware", b"D\r\n"
                start = index * FIRMWARE_BLOCK
                self.image[start:start + FIRMWARE_BLOCK] = \
                    self.block if command == 5 else b"\xff" * FIRMWARE_BLOCK
                # a block is programmed once: what comes next starts from an erased buffer
                self.block = bytearray(b"\xff" * FIRMWARE_BLOCK)
                self.image_verified = False
                return "firmware-block", ztl_reply(0, 2, payload)
            if command == 6 and n == 1:
                stored = struct.unpack_from("<I", self.image, FIRMWARE_SIZE - 4)[0]
                self.image_verified = binascii.crc32(self.image[:FIRMWARE_SIZE - 4]) == stored
                self.log({"firmware": "verify", "ok": self.image_verified})
                return "firmware-verify", ztl_reply(0, 2, bytes([6, int(self.image_verified)]))
            if command == 7 and n == 1:
                self.log({"firmware": "finish", "ok": self.image_verified,
                          "image": self.image.hex() if self.image_verified else None})
                return "firmware-finish", ztl_reply(0, 2, bytes([7, 0 if self.image_verified
                                                                  else 1]))
            return "command", b"D\r\n"
        if operation == 3:
            if n == 0 or address + n > FIRMWARE_BLOCK:
                return "firmware", b"D\r\n"
            self.block[address:address + n] = payload
            return "firmware-data", ztl_reply(address, 3, bytes([n]))
        return "other", b"D\r\n"

    def restart(self):
        """A finished update runs after the restart: the module then reports the image's
        identity."""
        if self.image_verified:
            self.identity = bytes(self.image[0x100:0x120])
            self.image_verified = False
            self.log({"firmware": "running", "identity": self.identity.hex()})

    # -- Modbus-RTU ------------------------------------------------------------------------
    def modbus_read(self, register, quantity):
        areas = [("identity", MB_IDENTITY, 16), ("config", MB_CONFIG, 64),
                 ("clock", MB_CLOCK, 5), ("diagnostics", MB_DIAG, 3),
                 ("ts", MB_TS, (TS_COUNT * TS_RECORD + 1) // 2)]
        for what, start, size in areas:
            if start <= register and register + quantity <= start + size:
                offset = (register - start) * 2
                if what == "identity":
                    data = self.identity
                elif what == "config":
                    data = bytes(self.config)
                elif what == "clock":
                    data = self.clock_bytes() + b"\0"
                elif what == "diagnostics":
                    data = self.diagnostics
                else:
                    data = self.ts_bytes() + b"\0"
                    self.log_ts_served(offset, quantity * 2)
                return what, data[offset:offset + quantity * 2]
        return None

    def answer_modbus(self, frame):
        """frame: a whole request for this station with a good CRC. Returns (what, reply)."""
        station, function = frame[0], frame[1]

        def exception(code):
            return modbus_frame(bytes([station, function | 0x80, code]))

        if function == 3:
            register, quantity = struct.unpack(">HH", frame[2:6])
            if not 1 <= quantity <= 125:
                return "read", exception(3)
            found = self.modbus_read(register, quantity)
            if found is None:
                return "read", exception(2)
            what, data = found
            return what, modbus_frame(bytes([station, 3, len(data)]) + data)
        if function in (1, 2):
            first, quantity = struct.unpack(">HH", frame[2:6])
            if function == 2:
                what, start = "ts-inputs", struct.unpack_from("<H", self.config, 18)[0]
                self.update_ts()
                states = [bool(r[2] & 1) for r in self.ts]
            else:
                what, start = "tu-coils", struct.unpack_from("<H", self.config, 20)[0]
                states = self.tu_states
            if not 1 <= quantity <= 2000:
                return what, exception(3)
            if first < start or first + quantity > start + len(states):
                return what, exception(2)
            bits = bytearray((quantity + 7) // 8)
            for k in range(quantity):
                if states[first - start + k]:
                    bits[k // 8] |= 1 << (k % 8)
            return what, modbus_frame(bytes([station, function, len(bits)]) + bits)
        if function == 5:
            coil, value = struct.unpack(">HH", frame[2:6])
            if value not in (0xFF00, 0x0000):
                return "tu", exception(3)
            index = coil - struct.unpack_from("<H", self.config, 20)[0]
            if index < 0 or not self.switch_tu(index, value == 0xFF00):
                return "tu", exception(2)
            return "tu", modbus_frame(frame[:6])
        if function == 16:
            register, quantity, count = struct.unpack(">HHB", frame[2:7])
            data = frame[7:7 + count]
            if register == MB_CONFIG and quantity == 64 and count == 128:
                self.config[:] = data
                self.log({"written": "config", "address": ZTL_CONFIG, "data": data.hex()})
                return "write-config", modbus_frame(frame[:6])
            # the clock is 9 bytes in 5 registers: the module takes 9 or 10 data bytes
            if register == MB_CLOCK and quantity == 5 and count in (9, 10):
                if not self.set_clock(data[:9]):
                    return "write-clock", exception(3)
                return "write-clock", modbus_frame(frame[:6])
            if count == 0 or count > 2 * quantity or count < 2 * quantity - 1:
                return "write", exception(3)
            return "write", exception(2)
        return "other", exception(1)


def modbus_request_length(buffer):
    """Length of the request that buffer starts with, or None while it cannot be told."""
    if len(buffer) < 2:
        return None
    if buffer[1] == 16 or buffer[1] == 15:
        return 9 + buffer[6] if len(buffer) >= 7 else None
    return 8


class Line:
    """The master side of the pty with the timing of the chosen line."""

    BAUDS = {getattr(termios, name): int(name[1:]) for name in dir(termios)
             if name.startswith("B") and name[1:].isdigit()}

    def __init__(self, master, args):
        self.master = master
        self.args = args
        self.outgoing = []  # (due time, bytes), in time order
        self.wire_end = 0.0  # when the last byte received has passed the wire
        self.seed = 12345

    def random(self, low, high):
        """A repeatable pseudo-random integer in [low, high]."""
        self.seed = (self.seed * 1103515245 + 12345) & 0x7FFFFFFF
        return low + self.seed % (high - low + 1)

    def settings(self):
        """(baud, bits per character) of what the configurator set on its side of the pty."""
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(self.master)
        bits = 1 + 8 + (1 if cflag & termios.PARENB else 0) + (2 if cflag & termios.CSTOPB else 1)
        return self.BAUDS.get(ospeed, 0), bits

    def char_time(self):
        if self.args.rs485 is None:
            return 0.0
        baud, bits = self.settings()
        return bits / baud if baud else 0.0

    def speed_matches(self):
        if self.args.rs485 is None:
            return True
        return self.settings()[0] == self.args.rs485

    def received(self, data, now):
        """Stamps each byte with the moment it has crossed the wire; echoes it if the line
        does. Returns the wire time of the last byte."""
        char = self.char_time()
        for b in data:
            self.wire_end = max(now, self.wire_end) + char
            if self.args.echo:
                self.queue(self.wire_end, bytes([b]))
        return self.wire_end

    def queue(self, due, data):
        self.outgoing.append((due, bytes(data)))
        self.outgoing.sort(key=lambda item: item[0])

    def send_reply(self, reply, start):
        """Sends a reply starting at start: at once (USB) or paced (RS-485), in pieces with
        short gaps when the line splits."""
        pieces = [reply]
        if self.args.split and len(reply) >= 3:
            parts = self.random(2, 3) if len(reply) >= 6 else 2
            cuts = sorted({self.random(1, len(reply) - 1) for _ in range(parts - 1)})
            pieces, last = [], 0
            for cut in cuts + [len(reply)]:
                pieces.append(reply[last:cut])
                last = cut
        char = self.char_time()
        t = start
        for k, piece in enumerate(pieces):
            if k:
                t += self.random(2, 20) / 1000.0  # well inside a receiver's gap
            if char:
                for b in piece:
                    t += char
                    self.queue(t, bytes([b]))
            else:
                self.queue(t, piece)
        self.wire_end = max(self.wire_end, t)

    def next_due(self):
        return self.outgoing[0][0] if self.outgoing else None

    def pump(self, now):
        data = bytearray()
        while self.outgoing and self.outgoing[0][0] <= now:
            data += self.outgoing.pop(0)[1]
        if data:
            try:
                os.write(self.master, data)
            except OSError:
                pass  # nobody holds the port: the bytes go nowhere, as on a loose cable


class Peer:
    def __init__(self, args):
        self.args = args
        self.log_file = open(args.log, "a", buffering=1) if args.log else None
        self.pending = []  # what the module did while answering the request in hand
        self.module = Module(args.archive, self.pending.append)
        self.requests = 0
        self.buffer = bytearray()
        self.last_arrival = 0.0

    def log(self, entry):
        if self.log_file:
            entry["t"] = round(time.monotonic(), 4)
            self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def frame_ztl(self):
        """Takes whole requests off the buffer: [(frame or None for a bad checksum)]."""
        frames = []
        while self.buffer:
            start = self.buffer.find(b":")
            if start < 0:
                self.buffer.clear()
                break
            del self.buffer[:start]
            if len(self.buffer) < 2 or len(self.buffer) < self.buffer[1] + 6:
                break
            n = self.buffer[1]
            frame = bytes(self.buffer[:n + 6])
            del self.buffer[:n + 6]
            frames.append(frame if sum(frame[1:]) & 0xFF == 0 else None)
        return frames

    def frame_modbus(self):
        frames = []
        while True:
            length = modbus_request_length(self.buffer)
            if length is None or len(self.buffer) < length:
                break
            frame = bytes(self.buffer[:length])
            if crc16_modbus(frame) != 0:
                # not a frame we can read: what follows the next silence starts a new one
                self.buffer.clear()
                frames.append(None)
                break
            del self.buffer[:length]
            frames.append(frame)
        return frames

    def handle(self, frame, done_at, line):
        self.requests += 1
        dropped = self.args.drop > 0 and self.requests % self.args.drop == 0
        entry = {"request": self.requests, "bytes": frame.hex() if frame else None,
                 "dropped": dropped}
        if not line.speed_matches():
            entry["noise"] = "line speed is not the module's"
            self.log(entry)
            return
        # A refused request is not carried out: what the answer changes is put back then.
        module = self.module
        before = (bytes(module.config), list(module.tu_states), dict(vars(module.clock)))
        if self.args.protocol == "ztl":
            if frame is None:
                what, reply = "bad-checksum", b"X\r\n"
            else:
                what, reply = self.module.answer_ztl(frame)
        else:
            if frame is None:
                entry["ignored"] = "crc"
                self.log(entry)
                return
            if frame[0] != self.args.address:
                entry["ignored"] = "another station"
                self.log(entry)
                return
            what, reply = self.module.answer_modbus(frame)
        entry["what"] = what
        if what in self.args.ignore:
            dropped = entry["dropped"] = True
        if what in self.args.refuse:
            entry["refused"] = True
            self.pending.clear()
            module.config[:] = before[0]
            module.tu_states[:] = before[1]
            vars(module.clock).update(before[2])
            reply = b"D\r\n" if self.args.protocol == "ztl" else \
                modbus_frame(bytes([frame[0], frame[1] | 0x80, 4]))
        # The module did what was asked; a reply lost on the way served nothing.
        for done in self.pending:
            if not (dropped and "served" in done):
                self.log(done)
        self.pending.clear()
        if not dropped:
            entry["reply"] = reply.hex()
            char = line.char_time()
            if self.args.rs485 is None:
                turnaround = 0.0002
            elif self.args.protocol == "modbus":
                turnaround = max(3.5 * char, 0.00175)  # the silence that ends a Modbus frame
            else:
                turnaround = 0.001
            line.send_reply(reply, done_at + turnaround)
        self.log(entry)

    def run(self):
        master, slave = pty.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[0] = attrs[1] = attrs[3] = 0
        attrs[2] = termios.CS8 | termios.CREAD | termios.CLOCAL
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        path = os.ttyname(slave)
        # Holding the terminal side open would make the port look busy to the configurator.
        os.close(slave)
        if self.args.link:
            if os.path.lexists(self.args.link):
                os.remove(self.args.link)
            os.symlink(path, self.args.link)
        if self.args.records:
            with open(self.args.records, "w") as f:
                json.dump(self.module.records(), f, indent=1)
        print(path, flush=True)

        stop = []
        signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
        signal.signal(signal.SIGINT, lambda *_: stop.append(1))
        line = Line(master, self.args)
        done_at = 0.0
        try:
            while not stop:
                now = time.monotonic()
                line.pump(now)
                due = line.next_due()
                timeout = 0.05 if due is None else max(0.0, due - now)
                if self.buffer and self.args.protocol == "modbus":
                    timeout = min(timeout, 0.005)
                try:
                    readable, _, _ = select.select([master], [], [], timeout)
                except InterruptedError:
                    continue
                if not readable:
                    # a Modbus frame cut short is forgotten after a silence
                    if self.buffer and time.monotonic() - self.last_arrival > 0.05:
                        self.buffer.clear()
                    continue
                try:
                    data = os.read(master, 4096)
                except OSError:
                    time.sleep(0.01)  # no one has the port open
                    continue
                now = time.monotonic()
                self.last_arrival = now
                done_at = line.received(data, now)
                self.buffer += data
                frames = self.frame_ztl() if self.args.protocol == "ztl" else self.frame_modbus()
                for frame in frames:
                    self.handle(frame, done_at, line)
        finally:
            if self.args.link and os.path.islink(self.args.link):
                os.remove(self.args.link)
            os.close(master)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--protocol", choices=["ztl", "modbus"], default="ztl")
    parser.add_argument("--address", type=int, default=1, help="Modbus station address")
    timing = parser.add_mutually_exclusive_group()
    timing.add_argument("--usb", action="store_true", help="answer within a millisecond")
    timing.add_argument("--rs485", type=int, metavar="BAUD",
                        help="the module's line speed; bytes take their wire time")
    parser.add_argument("--echo", action="store_true", help="the line echoes what is sent")
    parser.add_argument("--split", action="store_true", help="replies come in pieces")
    parser.add_argument("--drop", type=int, default=0, metavar="N",
                        help="leave every Nth request unanswered")
    parser.add_argument("--ignore", action="append", default=[], metavar="WHAT",
                        help="leave requests for WHAT unanswered (tu, write-clock, ...)")
    parser.add_argument("--refuse", action="append", default=[], metavar="WHAT",
                        help="refuse requests for WHAT (tu, write-clock, write-config, ...)")
    parser.add_argument("--archive", type=int, default=7, help="packets in the archive")
    parser.add_argument("--link", help="a symbolic link to the port")
    parser.add_argument("--records", help="write the module's records here as JSON")
    parser.add_argument("--log", help="append one JSON line per request and value served")
    args = parser.parse_args()
    if not 0 <= args.archive <= 255 or args.drop < 0 or not 1 <= args.address <= 247:
        parser.error("--archive 0..255, --drop N >= 0, --address 1..247")
    Peer(args).run()


if __name__ == "__main__":
    sys.exit(main())
