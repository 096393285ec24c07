"""The server under test, and helpers the tests share.

The tests run against a real server serving a fresh database with the small test seed
(tests/support/small-seed.sql): ctest starts them through tests/terminal/serve-test-database,
which puts the server's port in ZELTA_TEST_PORT. The seed holds, among others, products '1'
"Coca-Cola Lata" 5.50 and '3' "Feijoada Completa" 59.90 with a picture, the employee '1234'/101
"Maria da Silva", the open cash register 2 and the open table "10" (key 1).
"""

import os
import socket
import threading
import unittest
import uuid

from zelta_client import Client

HOST = "127.0.0.1"


def port():
    value = os.environ.get("ZELTA_TEST_PORT")
    if not value:
        raise unittest.SkipTest("ZELTA_TEST_PORT is not set: run these tests through ctest "
                                "(tests/terminal/serve-test-database --small -- ...)")
    return int(value)


def open_table(client):
    """Opens a table with a label of its own and returns its key."""
    label = "T" + uuid.uuid4().hex[:12]
    client.call("CriaMC", "2", "", label, "101", "Maria da Silva")
    rows = client.records("dspMesas", RECEBIDO="N", MESA_CARTAO=label).rows
    assert len(rows) == 1, rows
    return rows[0].CODIGO


def add_item(client, table, product="1", obs="", **options):
    return client.call("Insert_Mt", 1, table, product, "Coca-Cola Lata", 1, obs, 101,
                       "Maria da Silva", "10.0.0.54", 0, **options)


def items(client, table):
    return client.records("DS_DatItens", COD_MESAS_ABERTAS=table).rows


class DroppingProxy:
    """A TCP proxy in front of the server that loses replies on purpose: it passes requests
    and replies through, but when the reply to a request whose method is `method` comes, it
    closes both connections instead, `drops` times in all. Everything else is the real server
    on real sockets."""

    def __init__(self, method, drops=1):
        self.method = method.lower()
        self.drops = drops
        self.dropped = 0
        self._lock = threading.Lock()
        self._listener = socket.create_server((HOST, 0))
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._listener.close()

    def _accept(self):
        while True:
            try:
                terminal, _ = self._listener.accept()
            except OSError:
                return
            server = socket.create_connection((HOST, port()))
            methods = []  # the methods of the requests whose replies have not come
            threading.Thread(target=self._requests, args=(terminal, server, methods),
                             daemon=True).start()
            threading.Thread(target=self._replies, args=(server, terminal, methods),
                             daemon=True).start()

    def _requests(self, terminal, server, methods):
        import json
        buffer = b""
        try:
            while True:
                chunk = terminal.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    with self._lock:
                        methods.append(json.loads(line).get("method", "").lower())
                    server.sendall(line + b"\n")
        except OSError:
            pass
        _close(server, terminal)

    def _replies(self, server, terminal, methods):
        buffer = b""
        try:
            while True:
                chunk = server.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    with self._lock:
                        method = methods.pop(0)
                        drop = method.endswith(self.method) and self.dropped < self.drops
                        if drop:
                            self.dropped += 1
                    if drop:
                        _close(server, terminal)
                        return
                    terminal.sendall(line + b"\n")
        except OSError:
            pass
        _close(server, terminal)


def _close(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.client = Client(HOST, port())
        self.addCleanup(self.client.close)
