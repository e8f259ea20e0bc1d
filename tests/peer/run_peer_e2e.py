#!/usr/bin/env python3
"""ztl-cli against ztl_peer.py, a module written from the module's side of the wire.

For one line behaviour (a row of ROWS) and both protocols: starts the peer, runs ztl-cli's
commands against it and checks every value printed against the records the peer holds and
the values its log says it served, and that scan finds the module at its address and speed
only. A command may fail (exit 1) only when the peer left a
request of that run unanswered; it must never hang, and it must never succeed with a value the
module did not give or with a request the module did not carry out.

The expected texts are restated here from the module's documentation, not taken from the
program.
"""

import argparse
import binascii
import json
import os
import re
import select
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (peer options, ztl-cli baud)
ROWS = {
    "usb": (["--usb"], 115200),
    # 30 packets: more than the configurator's archive buffer of 25 holds.
    "usb_split": (["--usb", "--split", "--archive", "30"], 115200),
    "usb_drop": (["--usb", "--drop", "3"], 115200),
    "rs485": (["--rs485", "19200"], 19200),
    # With 2 packets the count's reply is its request with the end mark: echo and reply differ
    # only in those three bytes.
    "rs485_echo": (["--rs485", "19200", "--echo", "--archive", "2"], 19200),
    "rs485_echo_split": (["--rs485", "9600", "--echo", "--split"], 9600),
    "rs485_echo_split_drop": (["--rs485", "19200", "--echo", "--split", "--drop", "4"], 19200),
    # The echo of a Modbus coil write is byte for byte the module's reply to it: on a line that
    # echoes, a copy alone is the echo, and a module that does not answer has not switched.
    "rs485_echo_tu_unanswered": (["--rs485", "19200", "--echo", "--ignore", "tu"], 19200),
    # A module that refuses to switch, to set its clock and to take a configuration.
    "usb_refusing": (["--usb", "--refuse", "tu", "--refuse", "write-clock", "--refuse",
                      "write-config", "--archive", "0"], 115200),
}

COMMANDS = [["identify"], ["diag"], ["config", "read"], ["ts"], ["tu", "1", "on", "--yes"],
            ["tu", "1", "off", "--yes"], ["clock"], ["clock", "--sync"], ["archive"],
            ["config", "write", "{file}", "--yes"]]
# The update runs where it says most about the line: at once, slow with echo and pieces, lossy.
FIRMWARE_ROWS = {"usb", "rs485_echo_split", "usb_drop"}
FIRMWARE = ["firmware", "{image}", "--yes"]
# A module on RS-485 hears only its own speed; a USB module answers at any.
SCAN_BAUDS = [9600, 19200]
SCAN = {"ztl": ["scan", "--bauds", "9600,19200"],
        "modbus": ["scan", "--addresses", "1-2", "--bauds", "9600,19200"]}

BOARD_NAMES = ["ТУ-32", "ТС-18", "ТУ-18", "ТУ-4", "???", "???", "???", "Нет"]
MODELS = {(0, 0): "ЗТЛ-0/32-24", (0, 7): "ЗТЛ-0/16-24", (1, 0): "ЗТЛ-18/16-24",
          (1, 1): "ЗТЛ-36/0-24", (1, 2): "ЗТЛ-18/18-24", (1, 7): "ЗТЛ-18/0-24",
          (2, 2): "ЗТЛ-0/36-24", (2, 7): "ЗТЛ-0/18-24", (3, 1): "ЗТЛ-18/4R-220"}
RESET_CAUSES = ["Флаги OBL", "Вывод NRST", "Включение питания", "Программый сброс",
                "Сторожевой таймер", "Оконный таймер", "Контроллер пониженного напряжения"]


def text_field(raw):
    return raw.split(b"\0")[0].decode("latin-1")


def channels(code, scheme):
    """(TS, TU) a board adds."""
    if code == 0:
        return 0, 32
    if code == 1:
        return 18, 0
    if code == 2:
        return 0, {0: 18, 2: 6}.get(scheme, 9)
    if code == 3:
        return 0, {0: 4, 2: 1}.get(scheme, 2)
    return 0, 0


def clock_text(v):
    day, month, year, _, hour, minute, second, _ = v
    return "%02u:%02u:%02u / %02u.%02u.%4u" % (hour, minute, second, day, month, 2000 + year)


def ts_time_text(v):
    day, month, year, _, hour, minute, second, ms = v
    return " %02u:%02u:%02u.%03u / %02u.%02u.%04u" % (hour, minute, second, ms, day, month,
                                                     2000 + year)


class Expect:
    """What the module's records say each command must print."""

    def __init__(self, records):
        self.r = records
        ident = bytes.fromhex(records["identity"])
        diag = bytes.fromhex(records["diagnostics"])
        self.config = bytes.fromhex(records["config"])
        self.identity_text = "%s v %d.%d %s %s" % (text_field(ident[0:8]), ident[8], ident[9],
                                                   text_field(ident[22:32]),
                                                   text_field(ident[10:22]))
        self.diag = diag
        b1, b2, scheme = diag[2], diag[3], self.config[13]
        ts1, tu1 = channels(b1, scheme)
        ts2, tu2 = channels(b2, scheme)
        self.ts_count, self.tu_count = ts1 + ts2, tu1 + tu2
        self.model = MODELS.get((b1, b2), "ЗТЛ-???")
        self.board1 = "Плата №1 - " + (BOARD_NAMES[b1] if b1 < 8 else "???")
        self.board2 = "Плата №2 - " + (BOARD_NAMES[b2] if b2 < 8 else "???")

    def diagnostics(self):
        flags, causes = self.diag[0], self.diag[1]
        names = [RESET_CAUSES[b] for b in range(7) if causes >> b & 1]
        battery = (self.diag[4] | self.diag[5] << 8) / 4095.0 * 9.9
        return {
            "resetCauses": ", ".join(names) if names else None,
            "configuration": "Заводские установки (нет конфигурации)." if flags & 1
            else "Установки пользователя (конфигурация считана).",
            "clockSync": "Синхронизация времени - да." if flags & 2
            else "Синхронизация времени - нет.",
            "battery": "%3.2f" % battery,
            "board1": "Ошибка." if flags & 4 else "Нет ошибок.",
            "board2": "Ошибка." if flags & 8 else "Нет ошибок.",
            "board1Code": self.diag[2],
            "board2Code": self.diag[3],
        }


class Peer:
    def __init__(self, options, protocol, folder):
        self.records_path = os.path.join(folder, "records.json")
        self.log_path = os.path.join(folder, "peer.log")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "ztl_peer.py"), "--protocol", protocol,
             "--records", self.records_path, "--log", self.log_path] + options,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        self.port = self.process.stdout.readline().strip() if ready else ""
        if not self.port:
            self.stop()
            raise RuntimeError("the peer did not start: " + self.process.stderr.read())
        with open(self.records_path) as f:
            self.records = json.load(f)
        self.read_to = 0

    def new_entries(self):
        """The log lines written since the last call."""
        with open(self.log_path) as f:
            f.seek(self.read_to)
            text = f.read()
            self.read_to = f.tell()
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)


def run_cli(cli, link, command, timeout):
    args = [cli] + link + (["--json"] if command[:2] != ["config", "read"] else []) + command
    started = time.monotonic()
    try:
        p = subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or "", e.stderr or "", time.monotonic() - started
    return p.returncode, p.stdout, p.stderr, time.monotonic() - started


def ztl_tu_refused(reply_hex):
    return not reply_hex.startswith("3a")


def modbus_refused(reply_hex):
    return len(reply_hex) >= 4 and int(reply_hex[2:4], 16) & 0x80 != 0


def check(command, protocol, code, out, log, expect, line_baud):
    """Problems with one command's outcome (empty when it is right). line_baud: the speed of
    an RS-485 module, None for a USB one."""
    problems = []
    requests = [e for e in log if "request" in e]
    dropped = [e for e in requests if e["dropped"] or e.get("refused")]
    if code not in (0, 1):
        return ["exit code %s (0, or 1 when the module failed, expected)" % code]
    if command[0] == "scan":
        return check_scan(protocol, code, out, dropped, expect, line_baud)
    if code == 1:
        if not dropped:
            problems.append("failed although the module answered and did every request")
        return problems
    try:
        doc = json.loads(out)
    except ValueError:
        return ["output is not JSON: %r" % out[:200]]
    name = " ".join(command[:2])

    def same(key, want):
        if doc.get(key) != want:
            problems.append("%s: %r, the module's record gives %r" % (key, doc.get(key), want))

    if name == "identify":
        same("identity", expect.identity_text)
        same("model", expect.model)
        same("board1", expect.board1)
        same("board2", expect.board2)
        same("tsCount", expect.ts_count)
        same("tuCount", expect.tu_count)
        same("bootloader", False)
    elif name == "diag":
        for key, want in expect.diagnostics().items():
            same(key, want)
    elif name == "config read":
        same("format", "ztl-module-config")
        same("block", " ".join("%02X" % b for b in expect.config))
    elif command[0] == "ts":
        rows = doc.get("ts", [])
        if len(rows) != expect.ts_count:
            problems.append("%d TS rows, the module has %d" % (len(rows), expect.ts_count))
        served = {}
        for e in log:
            if e.get("served") == "ts":
                state = "Включено" if e["flags"] & 1 else "Отключено"
                served.setdefault(e["channel"], set()).add(
                    (state, str(e["buffer"]), ts_time_text(e["stamp"])))
        for row in rows:
            got = (row.get("state"), row.get("buffer"), row.get("changed"))
            if got not in served.get(row.get("channel"), set()):
                problems.append("TS %s shows %r, which the module never sent (it sent %r)"
                                % (row.get("channel"), got,
                                   sorted(served.get(row.get("channel"), set()))))
    elif command[0] == "tu":
        on = command[2] == "on"
        tu = [e for e in requests if e.get("what") == "tu"]
        same("tu", int(command[1]))
        same("on", on)
        if not re.fullmatch(r"\d\d:\d\d:\d\d / \d\d\.\d\d\.\d{4}", doc.get("time", "")):
            problems.append("no time of the module's confirmation: %r" % doc.get("time"))
        if len(tu) != 1:
            problems.append("the module got %d TU requests, one expected" % len(tu))
        for e in tu:
            refused = (ztl_tu_refused if protocol == "ztl" else modbus_refused)(e.get("reply", ""))
            if e["dropped"] or refused:
                problems.append("reported done, but the module %s the request %s"
                                % ("never answered" if e["dropped"] else "refused", e["bytes"]))
        switched = [e for e in log if e.get("switched") == "tu"]
        if [(e["index"], e["on"]) for e in switched] != [(int(command[1]) - 1, on)]:
            problems.append("the module switched %r" % [(e["index"], e["on"]) for e in switched])
    elif command == ["clock"]:
        shown = doc.get("clock", "")
        served = ["Время/Дата: " + clock_text(e["value"]) for e in log
                  if e.get("served") == "clock"]
        if shown not in served:
            problems.append("clock %r is none the module sent %r" % (shown, served[-3:]))
    elif command == ["clock", "--sync"]:
        written = [e["value"] for e in log if e.get("written") == "clock"]
        writes = [e for e in requests if e.get("what") == "write-clock"]
        same("synced", True)
        if len(written) != 1:
            problems.append("the module got %d clock writes, one expected" % len(written))
        else:
            v = written[0]
            if doc.get("clock") != clock_text(v):
                problems.append("says %r, the module was given %r"
                                % (doc.get("clock"), clock_text(v)))
            now = time.localtime()
            if (v[7] != 0 or 2000 + v[2] != now.tm_year
                    or v[3] != (now.tm_wday + 1) % 7 + 1):
                problems.append("clock written as %r (ms 0, this year, day of week 1 = Sunday)"
                                % (v,))
        for e in writes:
            if e["dropped"]:
                problems.append("reported done, but the module never answered the clock write")
    elif name == "config write":
        same("written", True)
        block = bytearray(expect.config)
        for e in log:
            if e.get("written") == "config":
                data = bytes.fromhex(e["data"])
                block[e["address"] - 0x300:e["address"] - 0x300 + len(data)] = data
        want = bytearray(expect.config)
        want[6] = NEW_NET_ADDRESS
        if block != want:
            problems.append("the module now holds %s, %s expected" % (block.hex(), want.hex()))
        for e in requests:
            if e.get("what") == "write-config":
                refused = (ztl_tu_refused if protocol == "ztl" else modbus_refused)(
                    e.get("reply", ""))
                if e["dropped"] or refused:
                    problems.append("reported written, but the module %s %s"
                                    % ("never answered" if e["dropped"] else "refused",
                                       e["bytes"]))
    elif command[0] == "firmware":
        with open(command[1], "rb") as f:
            image = f.read()
        same("updated", True)
        same("version", "%d.%d" % (image[0x108], image[0x109]))
        finished = [e for e in log if e.get("firmware") == "finish"]
        running = [e for e in log if e.get("firmware") == "running"]
        if not finished or finished[-1]["image"] != image.hex():
            problems.append("reported updated, but the module's image is not the file")
        if not running or running[-1]["identity"] != image[0x100:0x120].hex():
            problems.append("reported updated, but the module does not run the new image")
    elif command[0] == "archive":
        records = expect.r["archive"]
        lines = [line.lstrip("\ufeff") for line in doc.get("csv", [])]
        same("records", len(records))
        if not records:
            if lines:
                problems.append("CSV lines for an empty archive: %r" % lines[:3])
            return problems
        if not lines:
            return problems + ["no CSV lines"]
        head = lines[0].split(";")
        columns = {n: head.index(n) for n in ("Время", "Направление", "Длина", "Данные")
                   if n in head}
        if len(columns) != 4:
            return problems + ["CSV header %r lacks a column" % lines[0]]
        if len(lines) - 1 != len(records):
            problems.append("%d CSV rows for %d records" % (len(lines) - 1, len(records)))
        for i, (line, r) in enumerate(zip(lines[1:], records)):
            cells = line.split(";")
            data = bytes.fromhex(r["data"])[:min(r["length"], 64)]
            want = {"Время": "%02d:%02d:%02d.%03d" % (r["hour"], r["minute"], r["second"],
                                                     r["ms"]),
                    "Направление": "<" if r["direction"] else ">",
                    "Длина": str(r["length"]),
                    "Данные": " ".join("%02X" % b for b in data)}
            for n, col in columns.items():
                got = cells[col].strip() if col < len(cells) else None
                if got != want[n]:
                    problems.append("record %d %s: %r, the module holds %r"
                                    % (i, n, got, want[n]))
    return problems


def check_scan(protocol, code, out, dropped, expect, line_baud):
    try:
        doc = json.loads(out)
    except ValueError:
        return ["output is not JSON: %r" % out[:200]]
    want = {(1, b) for b in SCAN_BAUDS if line_baud is None or b == line_baud}
    found = set()
    problems = []
    for entry in doc.get("found", []):
        found.add((entry.get("address", 1), entry.get("baud")))
        if entry.get("identity") != expect.identity_text:
            problems.append("found %r with identity %r" % (entry, entry.get("identity")))
    if found - want:
        problems.append("found %r where no module answers (the module: address 1, %s)"
                        % (sorted(found - want), line_baud or "any speed"))
    if want - found and not dropped:
        problems.append("missed %r although the module answered" % sorted(want - found))
    if code != (0 if found else 1):
        problems.append("exit %d with %d found" % (code, len(found)))
    return problems


NEW_NET_ADDRESS = 18


def firmware_image(expect, folder):
    """An update of the module's own model to version 4.2: two blocks with data (the first,
    and the last with the CRC), the 62 between them empty."""
    image = bytearray(b"\xff" * 131072)
    image[0:256] = bytes(range(256))
    info = bytearray(bytes.fromhex(expect.r["identity"]))
    info[8:10] = bytes([4, 2])
    image[0x100:0x120] = info
    image[0x1FFF0:0x1FFFC] = b"end of image"
    image[0x1FFFC:] = struct.pack("<I", binascii.crc32(bytes(image[:0x1FFFC])))
    path = os.path.join(folder, "update.bin")
    with open(path, "wb") as f:
        f.write(image)
    return path


def config_file_to_write(cli, link, folder):
    """The module's configuration read into a file with another network address, or None
    when the read failed."""
    path = os.path.join(folder, "module.json")
    code, _, _, _ = run_cli(cli, link, ["config", "read", "--out", path], 60)
    if code != 0:
        return None
    with open(path) as f:
        doc = json.load(f)
    doc["fields"]["Сетевой адрес"] = NEW_NET_ADDRESS
    with open(path, "w") as f:
        json.dump(doc, f, ensure_ascii=False)
    return path


def run_row(cli, row, protocols, verbose):
    options, baud = ROWS[row]
    failures = []
    for protocol in protocols:
        with tempfile.TemporaryDirectory(prefix="ztl-peer-") as folder:
            peer = Peer(options, protocol, folder)
            try:
                expect = Expect(peer.records)
                settings = os.path.join(folder, "comport.ini")
                open(settings, "w").close()
                link = ["--settings", settings, "--port", peer.port, "--protocol", protocol,
                        "--baud", str(baud), "--timeout", "5"]
                if protocol == "modbus":
                    link += ["--address", "1"]
                line_baud = int(options[options.index("--rs485") + 1]) \
                    if "--rs485" in options else None
                extra = [FIRMWARE] if protocol == "ztl" and row in FIRMWARE_ROWS else []
                for command in COMMANDS + [SCAN[protocol]] + extra:
                    if command[0] == "archive" and protocol == "modbus":
                        continue
                    if "{file}" in command:
                        path = config_file_to_write(cli, link, folder)
                        peer.new_entries()
                        if path is None:
                            print("skip %s %s %s: the configuration was not read"
                                  % (row, protocol, " ".join(command[:2])))
                            continue
                        command = [path if c == "{file}" else c for c in command]
                    if "{image}" in command:
                        command = [firmware_image(expect, folder) if c == "{image}" else c
                                   for c in command]
                    limit = 300 if command[0] == "firmware" else 60
                    code, out, err, took = run_cli(cli, link, command, limit)
                    log = peer.new_entries()
                    problems = ["did not end within %d s" % limit] if code is None else \
                        check(command, protocol, code, out, log, expect, line_baud)
                    label = "%s %s %s" % (row, protocol,
                                          " ".join(c if c[0] != "/" else "FILE" for c in command))
                    dropped = sum(1 for e in log if e.get("dropped"))
                    status = "FAIL" if problems else "ok"
                    print("%-4s %-60s exit %s, %.1f s, %d requests (%d unanswered)"
                          % (status, label, code, took, sum(1 for e in log if "request" in e),
                             dropped), flush=True)
                    if problems or verbose:
                        for p in problems:
                            print("     - " + p)
                        print("     stderr: " + err.strip().replace("\n", "\n             "))
                        if problems:
                            print("     stdout: " + out.strip()[:600].replace(
                                "\n", "\n             "))
                    if problems:
                        failures.append(label)
            finally:
                peer.stop()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True, help="the ztl-cli to test")
    parser.add_argument("--row", action="append", choices=sorted(ROWS),
                        help="behaviour to run (repeatable; default all)")
    parser.add_argument("--protocol", action="append", choices=["ztl", "modbus"])
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    failures = []
    for row in args.row or list(ROWS):
        failures += run_row(args.cli, row, args.protocol or ["ztl", "modbus"], args.verbose)
    if failures:
        print("\n%d failed:\n  %s" % (len(failures), "\n  ".join(failures)))
        return 1
    print("\nall passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
