"""What one bad device can do to the real program, row by row, measured.

Run by bench/bad-device/run inside a private network namespace (port 211 is the program's own
there) under a virtual display: each row starts the program anew on a fresh copy of the demo
database, lets a waiter's terminal open a table, lets the device do its worst, and measures:

- what the device got;
- whether the waiter was served while the device was at it and afterwards: EchoString, a
  log-in through dspFuncionarios and a keyed Insert_Mt, each on a new connection, with their
  round trips; at the end every keyed Insert_Mt is sent again with its key (a retry after a
  lost reply) and the table must hold exactly one item per acknowledged call;
- the program's resident memory (/proc/PID/status): idle before the row, the most while the
  device was at it, a few seconds after it left, and the peak (VmHWM);
- the time the program takes to end on SIGTERM afterwards, and the size of its log.

The device speaks from 10.26.0.66 (and further addresses where a row needs many), the waiter
from 10.26.1.1, the program listens on 10.26.0.1: none of them is a loopback address, so the
program counts them as devices on the restaurant's network. A benchmark, not a test: it
prints what it saw and never fails on a figure.
"""

import argparse
import datetime
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import uuid

SERVER = "10.26.0.1"
PORT = 211
DEVICE = "10.26.0.66"
WAITER = "10.26.1.1"
MiB = 1 << 20


def request(ident, method, params=None, key=None):
    r = {"jsonrpc": "2.0", "id": ident, "method": method}
    if params is not None:
        r["params"] = params
    if key is not None:
        r["idempotencyKey"] = key
    return json.dumps(r, ensure_ascii=False, separators=(",", ":"))


def param(name, kind, value):
    return {"name": name, "type": kind, "direction": "input", "value": value}


class Line:
    """A TCP connection from a given address that sends bytes and reads reply lines."""

    def __init__(self, source, timeout=30.0):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.bind((source, 0))
        self.sock.connect((SERVER, PORT))
        self.buffer = bytearray()
        self.scanned = 0

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.sock.sendall(data)

    def call(self, text, timeout=30.0):
        self.send(text + "\n")
        line = self.read_line(timeout)
        return None if line is None else json.loads(line)

    def read_line(self, timeout=30.0):
        """The next line, or None when the connection closed or nothing came in time."""
        deadline = time.monotonic() + timeout
        while True:
            end = self.buffer.find(b"\n", self.scanned)
            if end >= 0:
                line = bytes(self.buffer[:end])
                del self.buffer[:end + 1]
                self.scanned = 0
                return line
            self.scanned = len(self.buffer)
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(1 << 20)
            except (socket.timeout, OSError):
                return None
            if not chunk:
                return None
            self.buffer += chunk

    def closed_by_server(self, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.sock.settimeout(max(deadline - time.monotonic(), 0.01))
            try:
                if not self.sock.recv(1 << 16):
                    return True
            except socket.timeout:
                return False
            except OSError:
                return True
        return False

    def close(self):
        self.sock.close()


def error_of(line):
    """'CODE message' of an error reply line, the message cut for the table."""
    reply = json.loads(line)
    error = reply.get("error")
    if not error:
        return "result"
    message = error.get("message", "")
    return f"{error.get('code')} \"{message[:60]}{'...' if len(message) > 60 else ''}\""


class Program:
    """The real program, a copy in a folder of its own beside its Config.ini and its log."""

    def __init__(self, binary, demo, folder):
        self.folder = folder
        self.demo = demo
        os.makedirs(folder, exist_ok=True)
        self.binary = os.path.join(folder, "ZeltaMobileServer")
        shutil.copy2(binary, self.binary)
        self.database = os.path.join(folder, "run.fdb")
        self.process = None

    def start(self):
        for name in os.listdir(self.folder):
            # A fresh program each row: its log, its database and the journal of kept replies
            # (which outlives a restart) start empty.
            if name.startswith(("ZeltaMobileServer.log", "ZeltaMobileServer.replies")) or \
                    name in ("run.fdb", "iphist.dat"):
                os.remove(os.path.join(self.folder, name))
        shutil.copyfile(self.demo, self.database)
        with open(os.path.join(self.folder, "Config.ini"), "w", newline="") as ini:
            ini.write(f"[IPSERV]\r\nIP={SERVER}\r\nSERVIDOR={self.database}\r\n")

        def desktop_limit():  # a desktop's default: the program raises it itself
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))

        out = open(os.path.join(self.folder, "program.out"), "ab")
        self.process = subprocess.Popen([self.binary], cwd=self.folder, stdout=out,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        preexec_fn=desktop_limit)
        out.close()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError(f"the program ended at start with {self.process.returncode}; "
                                   f"see {self.folder}/program.out and its log")
            try:
                probe = Line(WAITER, timeout=5)
                reply = probe.call(request(1, "TServerMethods1.EchoString", ["up"]), 5)
                probe.close()
                # The window reads Config.ini at its first show, a moment after the server
                # listens: calls of the database wait for that.
                if reply and "result" in reply and self.log_lines("Settings loaded from"):
                    return
            except OSError:
                pass
            time.sleep(0.1)
        raise RuntimeError("the program did not answer within 60 s of its start")

    def memory(self):
        """(VmRSS, VmHWM) in MiB, or (None, None) once it has gone."""
        values = {}
        try:
            with open(f"/proc/{self.process.pid}/status") as status:
                for line in status:
                    key, _, value = line.partition(":")
                    if key in ("VmRSS", "VmHWM"):
                        values[key] = int(value.split()[0]) / 1024
        except OSError:
            pass
        return values.get("VmRSS"), values.get("VmHWM")

    def cpu_seconds(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        """Seconds from SIGTERM to its end and its exit status; (None, None) when it had to be
        killed after two minutes."""
        began = time.monotonic()
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(120)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None, None
        return time.monotonic() - began, status

    def journal_bytes(self):
        """Bytes of the journal of kept replies beside it."""
        return sum(os.path.getsize(os.path.join(self.folder, n)) for n in os.listdir(self.folder)
                   if n.startswith("ZeltaMobileServer.replies"))

    def log_lines(self, text):
        """Lines of its log that hold `text`."""
        count = 0
        for name in os.listdir(self.folder):
            if name.startswith("ZeltaMobileServer.log"):
                with open(os.path.join(self.folder, name), encoding="utf-8",
                          errors="replace") as f:
                    count += sum(1 for line in f if text in line)
        return count

    def log(self):
        """(bytes of all its log files, files, whether the start-up line is still there)."""
        files = sorted(n for n in os.listdir(self.folder) if n.startswith("ZeltaMobileServer.log"))
        size = sum(os.path.getsize(os.path.join(self.folder, n)) for n in files)
        started = False
        for name in files:
            with open(os.path.join(self.folder, name), "rb") as f:
                started = started or b" starting (process " in f.read()
        return size, len(files), started


class Sampler:
    """The program's resident memory every 50 ms while a device is at it: the most seen."""

    def __init__(self, program):
        self.program = program
        self.most = 0.0
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            rss, _ = self.program.memory()
            if rss:
                self.most = max(self.most, rss)
            time.sleep(0.05)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.most


class Waiter:
    """A waiter's terminal: opens a table, then each probe is a new connection that echoes,
    logs in and adds an item with a key of its own."""

    def __init__(self):
        self.table = None
        self.keys = []  # (key, params) of every acknowledged Insert_Mt
        self.item = 0

    def open_table(self):
        label = "B" + uuid.uuid4().hex[:6]
        c = Line(WAITER)
        reply = c.call(request(1, "TServerMethods1.CriaMC", ["2", "", label, "101",
                                                             "Maria da Silva"], str(uuid.uuid4())))
        if not reply or "result" not in reply:
            raise RuntimeError(f"CriaMC failed: {reply}")
        reply = c.call(request(2, "TServerMethods1.AS_GetRecords",
                               ["dspMesas", -1, 0, "", [param("RECEBIDO", "string", "N"),
                                                        param("MESA_CARTAO", "string", label)],
                                None]))
        self.table = reply["result"]["result"]["rows"][0][0]
        c.close()

    def insert(self, c, ident, key, params, timeout):
        began = time.monotonic()
        reply = c.call(request(ident, "TServerMethods1.Insert_Mt", params, key), timeout)
        return reply, (time.monotonic() - began) * 1000

    def probe(self, timeout=10.0):
        """What the waiter met: round trips in ms, or what went wrong."""
        outcome = {}
        try:
            began = time.monotonic()
            c = Line(WAITER, timeout)
            echo = c.call(request(1, "TServerMethods1.EchoString", ["probe"]), timeout)
            outcome["echo"] = (time.monotonic() - began) * 1000 if echo and "result" in echo \
                else f"no echo: {echo}"
            began = time.monotonic()
            login = c.call(request(2, "TServerMethods1.AS_GetRecords",
                                   ["dspFuncionarios", -1, 1, "",
                                    [param("SENHA", "string", "1234"),
                                     param("COD_FUNC", "integer", 101)], None]), timeout)
            ok = login and login.get("result", {}).get("RecsOut") == 1
            outcome["login"] = (time.monotonic() - began) * 1000 if ok else f"no log-in: {login}"
            self.item += 1
            key = str(uuid.uuid4())
            params = [self.item, self.table, "133", "Coca-Cola KS 290ml", 1, "", 101,
                      "Maria da Silva", WAITER, 0]
            reply, ms = self.insert(c, 3, key, params, timeout)
            if reply and "result" in reply:
                self.keys.append((key, params))
                outcome["insert"] = ms
            else:
                outcome["insert"] = f"no item: {reply and reply.get('error', {}).get('message')}"
            c.close()
        except OSError as e:
            outcome["failed"] = str(e)
        return outcome

    def retries_and_items(self, timeout=10.0):
        """Every acknowledged Insert_Mt sent again with its key, then the items counted:
        (retries answered with their kept reply, items in the table)."""
        c = Line(WAITER, timeout)
        kept = 0
        for n, (key, params) in enumerate(self.keys):
            reply, _ = self.insert(c, 10 + n, key, params, timeout)
            kept += bool(reply and "result" in reply)
        reply = c.call(request(99, "TServerMethods1.AS_GetRecords",
                               ["DS_DatItens", -1, 1, "",
                                [param("COD_MESAS_ABERTAS", "integer", self.table)], None]),
                       timeout)
        c.close()
        return kept, reply["result"]["RecsOut"]


def summary(outcome):
    if "failed" in outcome:
        return "FAILED: " + outcome["failed"][:40]
    parts = []
    for what in ("echo", "login", "insert"):
        value = outcome.get(what)
        parts.append(f"{value:.0f}" if isinstance(value, float) else f"{what} NOT SERVED")
    return " / ".join(parts) + " ms"


class Row:
    """What a row function gets: the program, the waiter, and `during()` to call while the
    device is at it."""

    def __init__(self, program, waiter):
        self.program = program
        self.waiter = waiter
        self.during_outcomes = []
        self.before_end = None  # a row may do something just before the program is ended

    def during(self):
        self.during_outcomes.append(self.waiter.probe())


def threads(work, count):
    running = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    for t in running:
        t.start()
    return running


# --- the rows --------------------------------------------------------------------------------

def row_overlong(row):
    """A line whose method name is 33 MiB, then a 65 MiB line without its end."""
    device = Line(DEVICE, timeout=120)
    device.send(b'{"jsonrpc":"2.0","id":1,"method":"' + b"m" * (33 * MiB) + b'"}\n')
    first = device.read_line(120)
    sent = {}

    def send_long(_):
        try:
            device.send(b'{"jsonrpc":"2.0","id":2,"method":"TServerMethods1.EchoString",'
                        b'"params":["' + b"a" * (65 * MiB))
            sent["all"] = True
        except OSError as e:
            sent["stopped"] = e.strerror
    sender = threads(send_long, 1)
    time.sleep(0.3)
    row.during()
    for t in sender:
        t.join()
    second = device.read_line(60)
    closed = device.closed_by_server()
    device.close()
    return (f"{error_of(first) if first else 'nothing'} ({len(first or b'') / MiB:.0f} MiB), "
            f"then {error_of(second) if second else 'nothing'}, "
            f"{'closed' if closed else 'left open'}")


def row_large_lines(row):
    """8 connections, each sending a whole line of 60 MiB (a method name) at once."""
    outcomes = [None] * 8

    def one(i):
        c = Line(DEVICE, timeout=300)
        try:
            c.send(b'{"jsonrpc":"2.0","id":1,"method":"' + b"m" * (60 * MiB) + b'"}\n')
            line = c.read_line(300)
            outcomes[i] = error_of(line).split(" ")[0] if line else "nothing"
            if line and "Server busy" in line[:200].decode(errors="replace"):
                outcomes[i] = "busy"
        except OSError:
            outcomes[i] = "closed"
        c.close()
    running = threads(one, 8)
    time.sleep(1.0)
    row.during()
    for t in running:
        t.join()
    counts = {}
    for o in outcomes:
        counts[o] = counts.get(o, 0) + 1
    return "8 lines of 60 MiB: " + ", ".join(f"{n} {o}" for o, n in sorted(counts.items()))


def row_idle(row):
    """1,010 idle connections (32 addresses of one device, 32 each at most), then 8 more from
    an address that has its 32."""
    held = []
    for n in range(1010):
        held.append(Line(f"10.26.0.{100 + n // 32}", timeout=10))
    refused = []
    for _ in range(8):
        c = Line("10.26.0.100", timeout=10)
        line = c.read_line(5)
        refused.append(json.loads(line)["error"] if line else None)
        c.close()
    # An admitted connection gets nothing; a refused one its line at once.
    answered = sum(1 for c in held if c.read_line(0.001) is not None)
    row.during()
    for c in held:
        c.close()
    data = refused[0].get("data") if refused and refused[0] else None
    return (f"{1010 - answered:,} of 1,010 held; the 8 past 32 from one address: "
            f"{sum(1 for r in refused if r)} refused, data {json.dumps(data)}")


def row_batch(row, connections):
    """The largest batch allowed, of cheap calls that make large replies, on `connections`
    connections at once; and one request more than allowed."""
    batch = ("[" + ",".join(request(i, "DSAdmin.GetServerMethodParameters")
                            for i in range(1000)) + "]\n").encode()
    results = [None] * connections

    def one(i):
        began = time.monotonic()
        c = Line(DEVICE, timeout=300)
        c.send(batch)
        first = None
        total = 0
        while True:
            c.sock.settimeout(300)
            try:
                chunk = c.sock.recv(1 << 20)
            except OSError:
                break
            if not chunk:
                break
            if first is None:
                first = time.monotonic() - began
            total += len(chunk)
            if chunk.endswith(b"\n"):
                break
        results[i] = (first, total, time.monotonic() - began)
        c.close()
    running = threads(one, connections)
    time.sleep(0.5)
    row.during()
    for t in running:
        t.join()
    over = Line(DEVICE)
    refusal = over.call("[" + ",".join(request(i, "DSAdmin.GetServerMethodParameters")
                                       for i in range(1001)) + "]")
    over.close()
    done = [r for r in results if r and r[0] is not None]
    return (f"{connections} batches of 1,000: each {max(r[1] for r in done) / MiB:.1f} MiB, "
            f"first bytes after {max(r[0] for r in done):.2f} s, all in "
            f"{max(r[2] for r in done):.1f} s; 1,001: "
            f"{refusal['error']['code'] if refusal and 'error' in refusal else refusal}")


def row_partial(row):
    """8 connections, each holding 63 MiB of a line without its end."""
    head = b'{"jsonrpc":"2.0","id":1,"method":"TServerMethods1.EchoString","params":["'
    body = b"a" * (63 * MiB)
    connections = [Line(DEVICE, timeout=60) for _ in range(8)]

    def send(i):
        try:
            connections[i].send(head + body)
        except OSError:
            pass  # refused and closed
    for t in threads(send, 8):
        t.join()
    busy = []
    for c in connections:
        line = c.read_line(1.0)
        busy.append(line)
    row.during()
    for c in connections:
        c.close()
    refused = [b for b in busy if b]
    data = json.loads(refused[0])["error"].get("data") if refused else None
    return (f"{8 - len(refused)} held, {len(refused)} "
            f"{error_of(refused[0]).split(':')[0] if refused else ''}\" "
            f"data {json.dumps(data)}")


def keyed_calls(source, count, text):
    """`count` keyed EchoString calls of `text` from one address, in batches of up to 1,000:
    (answered, refused as full) counts."""
    c = Line(source, timeout=120)
    answered = refused = 0
    while count > 0:
        size = min(count, 1000 if len(text) < 1000 else 1)
        count -= size
        line = "[" + ",".join(request(i, "TServerMethods1.EchoString", [text], uuid.uuid4().hex)
                              for i in range(size)) + "]"
        c.send(line + "\n")
        replies = json.loads(c.read_line(120))
        for reply in replies:
            if "result" in reply:
                answered += 1
            elif "Too many replies kept" in reply["error"]["message"]:
                refused += 1
    c.close()
    return answered, refused


def row_keys(row, addresses):
    """100,000 idempotency keys and 200 keyed replies of 1 MiB from `addresses` addresses,
    after the waiter's keyed Insert_Mt (whose retry comes at the end, as every row's)."""
    per = 100_000 // addresses
    sources = [DEVICE] if addresses == 1 else [f"10.26.{2 + n // 250}.{1 + n % 250}"
                                               for n in range(addresses)]
    counts = {"answered": 0, "refused": 0}
    lock = threading.Lock()

    def flood(i):
        for s in sources[i::4]:
            a, r = keyed_calls(s, per, "k")
            big_a, big_r = keyed_calls(s, max(200 // len(sources), 1), "x" * MiB)
            with lock:
                counts["answered"] += a + big_a
                counts["refused"] += r + big_r
    running = threads(flood, min(4, len(sources)))
    time.sleep(0.5)
    row.during()
    for t in running:
        t.join()
    row.during()
    return (f"{per * len(sources):,} keys and {max(200 // len(sources), 1) * len(sources)} of "
            f"1 MiB from {len(sources)} address{'es' if len(sources) > 1 else ''}: "
            f"{counts['answered']:,} answered, {counts['refused']:,} refused "
            f"\"Too many replies kept\"")


def row_apply_updates(row):
    """AS_ApplyUpdates on DS_DatItens: 5,000 inserts in one call, then 50 calls of 100."""
    def delta(count):
        return {"fields": [{"name": "COD_PRODUTO"}, {"name": "DESCRICAO"}, {"name": "UNIDADE"}],
                "changes": [{"kind": "insert", "new": ["1", "<h1 style='color:red'>x</h1>",
                                                       "y"]}] * count}
    device = Line(DEVICE, timeout=120)
    whole = device.call(request(1, "TServerMethods1.AS_ApplyUpdates",
                                ["DS_DatItens", delta(5000), -1, None]))
    outcomes = {}

    def many(_):
        c = Line(DEVICE, timeout=120)
        for n in range(50):
            reply = c.call(request(n, "TServerMethods1.AS_ApplyUpdates",
                                   ["DS_DatItens", delta(100), -1, None]))
            what = "result" if reply and "result" in reply else \
                (reply or {}).get("error", {}).get("code")
            outcomes[what] = outcomes.get(what, 0) + 1
        c.close()
    running = threads(many, 1)
    time.sleep(0.3)
    row.during()
    for t in running:
        t.join()
    device.close()
    return (f"5,000: {error_of(json.dumps(whole)) if whole else 'nothing'}; 50 calls of 100: "
            + ", ".join(f"{n} {w}" for w, n in outcomes.items())
            + f"; {row.program.log_lines('Notice shown to the operator')} notice boxes logged")


def row_deletes(row):
    """100 deletes on dsEstoque (the most one call takes): answered in full, then sent again
    and its terminal gone a moment later, then sent again while the program is ended."""
    device = Line(DEVICE, timeout=300)
    packet = device.call(request(1, "TServerMethods1.AS_GetRecords",
                                 ["dsEstoque", -1, 1, "", [param("NM", "string", "%")], None]),
                         120)["result"]["result"]
    rows = packet["rows"]
    line = request(2, "TServerMethods1.AS_ApplyUpdates",
                   ["dsEstoque", {"fields": packet["fields"],
                                  "changes": [{"kind": "delete", "old": rows[i % len(rows)]}
                                              for i in range(100)]}, -1, None])
    cpu = row.program.cpu_seconds()
    began = time.monotonic()
    device.send(line + "\n")
    time.sleep(0.3)
    row.during()
    reply = device.read_line(300)
    full = time.monotonic() - began
    cpu = row.program.cpu_seconds() - cpu
    device.close()
    gone = Line(DEVICE)
    gone.send(line + "\n")
    time.sleep(0.3)
    gone.close()
    row.during()

    def end_under_a_call():
        c = Line(DEVICE, timeout=300)
        c.send(line + "\n")
        time.sleep(0.3)
        row.kept_open = c
    row.before_end = end_under_a_call
    return (f"{error_of(reply) if reply else 'nothing'} after {full:.1f} s ({cpu:.1f} s of CPU); "
            f"sent again and left; ended while a third runs")


def row_guessing(row, seconds):
    """Every 4-digit password of employees 101 to 117 through dspFuncionarios, on 4
    connections, for `seconds`."""
    counts = {"sent": 0, "answered": 0, "found": 0, "refused": 0, "other": 0}
    lock = threading.Lock()
    guesses = iter((code, f"{n:04d}") for code in range(101, 118) for n in range(10000))
    end = time.monotonic() + seconds

    def guess(_):
        c = Line(DEVICE, timeout=seconds + 5)
        n = 0
        while time.monotonic() < end:
            with lock:
                code, password = next(guesses, (None, None))
                counts["sent"] += code is not None
            if code is None:
                break  # every pair sent
            n += 1
            c.send(request(n, "TServerMethods1.AS_GetRecords",
                           ["dspFuncionarios", -1, 1, "", [param("SENHA", "string", password),
                                                           param("COD_FUNC", "integer", code)],
                            None]) + "\n")
            line = c.read_line(max(end - time.monotonic(), 0.01))
            if line is None:
                break
            reply = json.loads(line)
            with lock:
                if "result" in reply:
                    counts["answered"] += 1
                    counts["found"] += reply["result"]["RecsOut"] > 0
                elif "Too many failed log-ins" in reply["error"]["message"]:
                    counts["refused"] += 1
                else:
                    counts["other"] += 1
        c.close()
    running = threads(guess, 4)
    time.sleep(seconds / 2)
    row.during()
    for t in running:
        t.join()
    return (f"{seconds} s on 4 connections: {counts['sent']:,} of the 170,000 pairs sent, "
            f"{counts['answered']} answered, "
            f"{counts['found']} passwords found, {counts['refused']:,} refused "
            f"\"Too many failed log-ins\"")


def row_errors(row):
    """200 batches of 1,000 requests that fail (200,000 error replies), their method names
    holding C1 and bidirectional controls."""
    c = Line(DEVICE, timeout=120)
    size_before = row.program.log()[0]
    errors = 0
    batch = "[" + ",".join(request(i, "TServerMethods1.N\u0085\u202eo") for i in range(1000)) + "]"
    for n in range(200):
        c.send(batch + "\n")
        errors += sum(1 for r in json.loads(c.read_line(120)) if "error" in r)
        if n == 100:
            row.during()
    c.close()
    grew = row.program.log()[0] - size_before
    return f"{errors:,} error replies; the log grew by {grew / 1024:.1f} KiB"


ROWS = {
    "overlong": ("a 33 MiB method name, then a 65 MiB line without its end", row_overlong),
    "large-lines": ("8 connections each sending a whole 60 MiB line at once", row_large_lines),
    "idle": ("1,010 idle connections", row_idle),
    "batch": ("the largest batch of cheap calls", None),
    "partial": ("8 connections holding 63 MiB of a line each", row_partial),
    "keys": ("100,000 idempotency keys from one address, then the waiter's retry", None),
    "keys-spread": ("the same from 100 addresses", None),
    "apply": ("AS_ApplyUpdates with 5,000 inserts", row_apply_updates),
    "deletes": ("100 deletes on dsEstoque, a disconnect, the program ended", row_deletes),
    "guessing": ("guessing passwords through dspFuncionarios", None),
    "errors": ("200,000 error replies against the log", row_errors),
}


def run_row(name, program, options):
    what, function = ROWS[name]
    if name == "batch":
        function = lambda r: row_batch(r, options.batch_connections)  # noqa: E731
    elif name == "keys":
        function = lambda r: row_keys(r, 1)  # noqa: E731
    elif name == "keys-spread":
        function = lambda r: row_keys(r, 100)  # noqa: E731
    elif name == "guessing":
        function = lambda r: row_guessing(r, options.guess_seconds)  # noqa: E731
    program.start()
    waiter = Waiter()
    waiter.open_table()
    before = waiter.probe()
    idle, _ = program.memory()
    row = Row(program, waiter)
    sampler = Sampler(program)
    began = time.monotonic()
    try:
        device = function(row)
    except Exception as e:  # a benchmark reports what broke and goes on with the next row
        device = f"DEVICE FAILED: {type(e).__name__}: {e}"
    seconds = time.monotonic() - began
    most = sampler.stop()
    time.sleep(options.settle)
    after = waiter.probe()
    rss_after, peak = program.memory()
    try:
        kept, items = waiter.retries_and_items()
        items_text = f"{items} for {len(waiter.keys)} calls" + \
            ("" if kept == len(waiter.keys) else f", {len(waiter.keys) - kept} retries refused")
    except (OSError, TypeError, KeyError) as e:
        items, items_text = None, f"NOT READ: {e}"
    if row.before_end:
        row.before_end()
    alive = program.process.poll() is None
    end, status = program.stop() if alive else (None, program.process.returncode)
    log_bytes, log_files, log_start = program.log()
    journal = program.journal_bytes()
    return {
        "row": name, "what": what, "device": device, "seconds": round(seconds, 1),
        "before": before, "during": row.during_outcomes, "after": after,
        "items": items, "acknowledged": len(waiter.keys), "itemsText": items_text,
        "rssIdleMiB": idle, "rssDuringMiB": most, "rssAfterMiB": rss_after, "hwmMiB": peak,
        "endSeconds": end, "exitStatus": status, "alive": alive,
        "logBytes": log_bytes, "logFiles": log_files, "logHoldsStart": log_start,
        "journalBytes": journal,
    }


def table(results):
    lines = ["| row | the device got | waiter during: echo / log-in / item | after | items | "
             "RSS MiB idle / during / after / peak | end | log | kept replies' journal |",
             "|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        during = "; ".join(summary(o) for o in r["during"]) or "-"

        def mib(v):
            return f"{v:.0f}" if v else "-"
        end = (f"{r['endSeconds']:.1f} s, status {r['exitStatus']}" if r["endSeconds"] is not None
               else ("GONE before the end" if not r["alive"] else "KILLED after 120 s"))
        lines.append(
            f"| {r['what']} | {r['device']} | {during} | {summary(r['after'])} | "
            f"{r['itemsText']} | {mib(r['rssIdleMiB'])} / {mib(r['rssDuringMiB'])} / "
            f"{mib(r['rssAfterMiB'])} / {mib(r['hwmMiB'])} | {end} | "
            f"{r['logBytes'] / 1024:.0f} KiB in {r['logFiles']}"
            f"{'' if r['logHoldsStart'] else ', start-up line pushed out'} | "
            f"{r['journalBytes'] / 1024:.0f} KiB |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--database", required=True, help="the demo database, copied per row")
    parser.add_argument("--out", required=True)
    parser.add_argument("--build", default="", help="what was built, for the report")
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds after the device left before memory is read again")
    parser.add_argument("--batch-connections", type=int, default=8)
    parser.add_argument("--guess-seconds", type=int, default=20)
    parser.add_argument("rows", nargs="*", help="rows to run (default all): " + ", ".join(ROWS))
    options = parser.parse_args()
    unknown = [r for r in options.rows if r not in ROWS]
    if unknown:
        parser.error(f"no such row: {', '.join(unknown)}; the rows: {', '.join(ROWS)}")
    # The same keys from 100 addresses journals 100,000 calls: minutes on a busy disk, so it
    # runs only when named.
    options.rows = options.rows or [r for r in ROWS if r != "keys-spread"]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    program = Program(options.program, options.database, os.path.join(options.out, "program"))
    results = []
    load = os.getloadavg()[0]
    for name in options.rows:
        print(f"== {name}: {ROWS[name][0]}", file=sys.stderr, flush=True)
        results.append(run_row(name, program, options))
        print(json.dumps(results[-1]), file=sys.stderr, flush=True)
    with open(os.path.join(options.out, "bad-device.jsonl"), "a") as out:
        for r in results:
            out.write(json.dumps(dict(r, date=datetime.datetime.utcnow().isoformat(),
                                      build=options.build)) + "\n")
    print(f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC, {options.build}, "
          f"{os.cpu_count()} cores, load average {load:.1f} at the start and "
          f"{os.getloadavg()[0]:.1f} at the end\n")
    print(table(results))
    print("\nThe issue's last row (a local user's Qt plugin, QT_PLUGIN_PATH, in the installed "
          "program) is about privileges, not load: tests/package/installed-package-test replays "
          "it against the installed package (the plugin runs without privileges and cannot "
          "listen on port 211).")


if __name__ == "__main__":
    main()
