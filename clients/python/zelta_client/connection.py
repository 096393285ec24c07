"""One TCP connection to the server: JSON-RPC 2.0, one message per line.

A connection is one session on the server. Calls may be pipelined: ``send`` writes the request
at once and returns a ``Pending`` whose ``result()`` waits for its reply; replies come back in
the order the requests were sent.

    with Connection("127.0.0.1", 211) as conn:
        first = conn.send("TServerMethods1.EchoString", ["a"])
        second = conn.send("TServerMethods1.ReverseString", ["abc"])
        print(first.result(), second.result())    # "a - Port: 211" "cba"
"""

import json
import socket

from .errors import ConnectionLost, RemoteError

_UNSET = object()


class Pending:
    """The reply to one request that was sent and not yet read."""

    def __init__(self, connection, request_id, method):
        self._connection = connection
        self.id = request_id
        self.method = method
        self._reply = _UNSET

    def done(self):
        return self._reply is not _UNSET

    def reply(self):
        """The whole reply object, read from the connection when it has not come yet."""
        while self._reply is _UNSET:
            self._connection._read_next_reply()
        return self._reply

    def result(self):
        """The call's result; raises RemoteError for an error reply."""
        reply = self.reply()
        if "error" in reply:
            error = reply["error"]
            raise RemoteError(error.get("code"), error.get("message"), self.method,
                              error.get("data"))
        return reply.get("result")

    def _deliver(self, reply):
        self._reply = reply


class Connection:
    """A connection to the server. ``timeout`` (seconds) bounds connecting and each read."""

    def __init__(self, host="localhost", port=211, timeout=30.0):
        self.host = host
        self.port = port
        try:
            self._socket = socket.create_connection((host, port), timeout=timeout)
        except OSError as error:
            raise ConnectionLost(
                f"cannot connect to {host}:{port}: {error}; is the server running on that "
                "port, and does the network reach it?") from error
        self._socket.settimeout(timeout)
        self._socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._buffer = bytearray()
        self._next_id = 1
        self._waiting = []  # Pending replies, in the order their requests were sent
        self._broken = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        if self._broken is None:
            self._broken = "the connection was closed"

    @property
    def broken(self):
        """Why the connection can no longer be used, or None."""
        return self._broken

    def send(self, method, params=None, key=None):
        """Writes one request and returns its Pending reply. ``key``: an idempotency key."""
        request = self._request(method, params, key)
        pending = Pending(self, request["id"], method)
        self._write(request)
        self._waiting.append(pending)
        return pending

    def call(self, method, params=None, key=None):
        """Sends one request and waits for its result."""
        return self.send(method, params, key).result()

    def notify(self, method, params=None):
        """Sends a request without id: it runs and gets no reply."""
        request = self._request(method, params, None)
        del request["id"]
        self._write(request)

    def send_line(self, line):
        """Sends one raw line (without its line feed), for requests built by hand."""
        self._write_bytes(line.encode("utf-8") + b"\n")

    def read_line(self):
        """Reads one raw reply line, for requests sent with ``send_line``."""
        return self._read_line().decode("utf-8")

    def _request(self, method, params, key):
        request = {"jsonrpc": "2.0", "id": self._next_id, "method": method}
        self._next_id += 1
        if params is not None:
            request["params"] = params
        if key is not None:
            request["idempotencyKey"] = key
        return request

    def _write(self, request):
        text = json.dumps(request, ensure_ascii=False, separators=(",", ":"))
        self._write_bytes(text.encode("utf-8") + b"\n")

    def _write_bytes(self, data):
        self._check()
        try:
            self._socket.sendall(data)
        except OSError as error:
            self._fail(f"sending to {self.host}:{self.port} failed: {error}")

    def _read_next_reply(self):
        if not self._waiting:
            raise RuntimeError("no request is waiting for a reply")
        line = self._read_line()
        try:
            reply = json.loads(line)
        except ValueError as error:
            self._fail(f"the server sent a line that is not JSON ({error}): {line[:200]!r}")
        pending = self._waiting.pop(0)
        if isinstance(reply, dict) and reply.get("id") is None and "error" in reply:
            # No request of ours has a null id: the server refused the connection (too many
            # connections) or could not take in the line (server busy, too large), and closes
            # the connection after it. The waiting call gets the refusal, the rest a lost
            # connection.
            pending._deliver(reply)
            error = reply["error"] if isinstance(reply["error"], dict) else {}
            self._broken = f"the server refused: {error.get('message')}"
            self._socket.close()
            self._socket = None
            return
        if not isinstance(reply, dict) or reply.get("id") != pending.id:
            # Replies come in request order: anything else means the stream is out of step.
            self._fail(f"expected the reply to request {pending.id}, got {line[:200]!r}")
        pending._deliver(reply)

    def _read_line(self):
        self._check()
        scanned = 0  # bytes of the buffer known to hold no line feed: long replies stay linear
        while True:
            end = self._buffer.find(b"\n", scanned)
            if end >= 0:
                line = bytes(self._buffer[:end])
                del self._buffer[:end + 1]
                scanned = 0
                if line.strip():
                    return line
                continue
            scanned = len(self._buffer)
            try:
                chunk = self._socket.recv(65536)
            except socket.timeout:
                self._fail(f"no reply from {self.host}:{self.port} within "
                           f"{self._socket.gettimeout()} s")
            except OSError as error:
                self._fail(f"reading from {self.host}:{self.port} failed: {error}")
            if not chunk:
                self._fail(f"{self.host}:{self.port} closed the connection")
            self._buffer += chunk

    def _check(self):
        if self._broken is not None:
            raise ConnectionLost(self._broken)

    def _fail(self, why):
        self._broken = why
        if self._socket is not None:
            self._socket.close()
            self._socket = None
        raise ConnectionLost(why)
