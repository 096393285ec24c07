"""The exceptions of the client."""


class ZeltaError(Exception):
    """Base of every error this client raises."""


class RemoteError(ZeltaError):
    """The server answered a call with an error reply.

    ``code`` is the JSON-RPC code (-32602 bad arguments, -32601 no such method, -32000 the
    method failed, the database included) and ``message`` the server's text, unchanged.
    """

    def __init__(self, code, message, method=None):
        super().__init__(f"error {code}: {message}")
        self.code = code
        self.message = message
        self.method = method


class ConnectionLost(ZeltaError):
    """The connection broke, could not be made, or a reply did not come in time.

    After it, whether the server ran the call is unknown: a call sent again with the same
    idempotency key runs at most once (``Client`` does that by itself).
    """


class ArgumentError(ZeltaError, TypeError):
    """An argument does not fit the type the server declares for it; nothing was sent."""
