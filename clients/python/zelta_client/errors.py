"""The exceptions of the client."""


class ZeltaError(Exception):
    """Base of every error this client raises."""


class RemoteError(ZeltaError):
    """The server answered a call with an error reply.

    ``code`` is the JSON-RPC code (-32602 bad arguments, -32601 no such method, -32000 the
    method failed, the database included, -32001 a retry whose first call may or may not have
    taken effect: the server restarted meanwhile; read the table before sending it again with a
    new key), ``message`` the server's text, unchanged, and
    ``data`` the reply's ``error.data`` (a dict, or None). Its members are attributes too,
    None where the reply has none: ``argument``, ``limit``, ``got`` (a refused value),
    ``exception`` and ``text`` (the database's own exception), ``arguments`` (those in which a
    reused idempotency key's call differs), ``sql_state`` and ``gds_code``; for a bound of the
    server's (too many connections, server busy, a line, a batch, the kept replies) ``limit``
    names it and ``max`` is its number; ``outcome`` is "unknown" for -32001, "not run" when the
    call did not run (``journal`` names the file when its key could not be recorded) and "ran"
    when it ran but its reply was too large to keep; ``provider`` names the provider of a failed
    provider operation, ``member`` the request's member that was wrong (-32600), ``position``
    a parameter list's entry, ``missing`` is True for an argument not sent, ``byte`` where a line
    stopped being JSON. The server's own name of the method a failure concerns stays in
    ``data["method"]`` (``method`` is the method this client called).
    """

    _DATA = {"argument": "argument", "limit": "limit", "got": "got", "max": "max",
             "exception": "exception", "text": "text", "arguments": "arguments",
             "sql_state": "sqlState", "gds_code": "gdsCode", "outcome": "outcome",
             "journal": "journal", "provider": "provider", "member": "member",
             "position": "position", "missing": "missing", "min": "min", "byte": "byte"}

    def __init__(self, code, message, method=None, data=None):
        super().__init__(f"error {code}: {message}")
        self.code = code
        self.message = message
        self.method = method
        self.data = data if isinstance(data, dict) else None
        for attribute, member in self._DATA.items():
            setattr(self, attribute, (self.data or {}).get(member))


class ConnectionLost(ZeltaError):
    """The connection broke, could not be made, or a reply did not come in time.

    After it, whether the server ran the call is unknown: a call sent again with the same
    idempotency key runs at most once (``Client`` does that by itself).
    """


class ArgumentError(ZeltaError, TypeError):
    """An argument does not fit the type the server declares for it; nothing was sent."""
