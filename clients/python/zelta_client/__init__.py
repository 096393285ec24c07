"""A client for ZeltaMobileServer's terminal protocol (JSON-RPC 2.0 over TCP, one message per
line), standard library only.

- ``Connection``: one connection (one session), raw calls, pipelining.
- ``Client``: calls by name with typed arguments from the server's own method descriptions,
  provider reads as rows with whole parameter lists, idempotency keys for every write, retries
  on a new connection after a lost reply.
"""

from .catalogue import Catalogue, Method
from .client import WRITES, Client, new_key
from .connection import Connection, Pending
from .errors import ArgumentError, ConnectionLost, RemoteError, ZeltaError
from .packets import Field, Packet, Row, build_param_list

__all__ = [
    "ArgumentError", "Catalogue", "Client", "Connection", "ConnectionLost", "Field", "Method",
    "Packet", "Pending", "RemoteError", "Row", "WRITES", "ZeltaError", "build_param_list",
    "new_key",
]
