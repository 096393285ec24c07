"""The client most terminal software wants: calls by name with typed arguments, provider
reads as rows, idempotency keys for every write, and retries on a new connection.

    from zelta_client import Client

    with Client("192.168.0.10") as server:
        waiter = server.records("dspFuncionarios", SENHA="1234", COD_FUNC=101)
        table = server.records("dspMesas", RECEBIDO="N", MESA_CARTAO="12")[0]
        server.call("Insert_Mt", 1, table.CODIGO, "129", "Coca-Cola Lata 350ml", 2, "",
                    101, "Maria da Silva", "192.168.0.50", 0)
        for item in server.records("DS_DatItens", COD_MESAS_ABERTAS=table.CODIGO):
            print(item.DESCRICAO, item.QUANTIDADE, item.TOTAL)   # ... Decimal('2.000') ...

Retries. When the connection breaks or a reply does not come in time, the server may or may
not have run the call. ``Client`` then opens a new connection (a new session) and sends the
call again, at most ``retries`` times, where that is safe: a write goes with the idempotency
key it was first sent with, so the server runs it at most once and answers the retry with the
first reply; a read runs again. Session state does not survive the new connection (a provider's
parameters, the product filter of ``dspAux``, a partial read); the calls here send what they
need with every call, except partial reads (``count`` other than -1 or 0), which are not
retried.
"""

import uuid

from .catalogue import Catalogue
from .connection import Connection
from .errors import ConnectionLost, RemoteError
from .packets import Packet, build_param_list, encode_value

# Methods that change the database: each call gets an idempotency key unless the caller gives
# one, so that it can be retried safely.
WRITES = frozenset(name.lower() for name in (
    "TServerMethods1.Ativa_PDA", "TServerMethods1.CriaMC", "TServerMethods1.Insert_Mt",
    "TServerMethods1.AS_Execute", "TServerMethods1.AS_ApplyUpdates"))


def new_key():
    """A fresh idempotency key for one intended action."""
    return str(uuid.uuid4())


class Client:
    def __init__(self, host="localhost", port=211, timeout=30.0, retries=2):
        self.host = host
        self.port = port
        self.timeout = timeout
        self.retries = retries
        self.connection = None
        self._shapes = {}  # provider name (lower case) -> its declared parameter list
        self.catalogue = self._retrying(lambda: Catalogue.load(self._connection()), True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.connection is not None:
            self.connection.close()
            self.connection = None

    # Remote methods ------------------------------------------------------------------------

    def call(self, name, *args, key=None, **kwargs):
        """Calls a remote method by name ("Insert_Mt", or "Class.Method") with positional or
        keyword arguments, each checked against the type the server declares (ArgumentError,
        nothing sent, when one does not fit). Returns the reply's result; raises RemoteError
        for an error reply.

        ``key``: the idempotency key; a write gets a fresh one when none is given. Pass the
        same key again to retry an action yourself (from another client, say).
        """
        method = self.catalogue.find(name)
        params = method.build_params(args, kwargs)
        return self._call(method.remote_name, params, key)

    def call_many(self, calls, return_errors=False):
        """Pipelines several calls on one connection: all are sent before any reply is read.

        ``calls``: (name, args) or (name, args, kwargs) tuples. Returns the results in order.
        An error reply raises the first RemoteError once every reply has been read, or, with
        ``return_errors``, stands in the list in place of its result. When the connection
        breaks, the calls without a reply are sent again on a new connection (writes with
        their keys).
        """
        prepared = []
        for call in calls:
            name, args, kwargs = (tuple(call) + ({},))[:3]
            method = self.catalogue.find(name)
            params = method.build_params(args, kwargs)
            key = new_key() if method.remote_name.lower() in WRITES else None
            prepared.append((method.remote_name, params, key))
        outcomes = [None] * len(prepared)
        todo = list(range(len(prepared)))
        attempt = 0
        while todo:
            connection = self._connection()
            try:
                pending = [(i, connection.send(*prepared[i])) for i in todo]
                for i, reply in pending:
                    try:
                        outcomes[i] = reply.result()
                    except RemoteError as error:
                        outcomes[i] = error
                    todo.remove(i)
            except ConnectionLost:
                self.close()
                attempt += 1
                if attempt > self.retries:
                    raise
        if not return_errors:
            for outcome in outcomes:
                if isinstance(outcome, RemoteError):
                    raise outcome
        return outcomes

    # Providers -----------------------------------------------------------------------------

    def params(self, provider):
        """The provider's current parameter list (AS_GetParams): a list of dicts with name,
        type, direction and value; empty when it has none."""
        reply = self._call("TServerMethods1.AS_GetParams", [provider, None], None)
        return reply["result"] or []

    def records(self, provider, params=None, *, count=-1, owner_data=None, **named):
        """Reads records of a provider (AS_GetRecords) as a Packet of rows.

        Parameters go by name, in ``params`` (a dict) or as keyword arguments:
        ``records("dspMesas", RECEBIDO="N", MESA_CARTAO="12")``. The list sent always holds
        every parameter the provider declares, in its order (taken from AS_GetParams), with the
        values given in place of the current ones, converted to the declared types: the server
        binds parameters by position, so a partial list would shift them.

        The packet carries field descriptions, so values arrive typed (Decimal, date, time).
        ``packet.owner_data`` is the owner data as the provider left it.
        """
        values = dict(params or {})
        values.update(named)
        declared = self._declared_params(provider)
        param_list = build_param_list(declared, values) if declared or values else None
        request = [provider, count, 1, "", param_list, encode_value(owner_data)]
        reply = self._call("TServerMethods1.AS_GetRecords", request, None,
                           retry=count in (-1, 0))
        packet = Packet(reply["result"])
        packet.owner_data = reply.get("OwnerDataStream")
        packet.recs_out = reply.get("RecsOut")
        return packet

    def _declared_params(self, provider):
        """The provider's parameter list with its current values. The first list seen for a
        provider, in a new session, is the declared one: its names, types and order are kept,
        so that a list another call of the session replaced (a partial one sent by hand, say)
        cannot change what is sent; the current values are taken where the names still
        line up."""
        current = self.params(provider)
        shape = self._shapes.setdefault(provider.lower(), current)
        if [p["name"].upper() for p in current] == [p["name"].upper() for p in shape]:
            return current
        values = {p["name"].upper(): p.get("value") for p in current}
        return [dict(p, value=values.get(p["name"].upper(), p.get("value"))) for p in shape]

    def data_request(self, provider, data):
        """AS_DataRequest: the provider's answer to ``data`` (only dspMethods answers)."""
        return self._call("TServerMethods1.AS_DataRequest", [provider, encode_value(data)], None)

    def provider_names(self):
        return self._call("TServerMethods1.AS_GetProviderNames", [], None).split(",")

    # Inside --------------------------------------------------------------------------------

    def _connection(self):
        if self.connection is None or self.connection.broken:
            self.close()
            self.connection = Connection(self.host, self.port, self.timeout)
        return self.connection

    def _call(self, remote_name, params, key, retry=True):
        if key is None and remote_name.lower() in WRITES:
            key = new_key()
        # A write without a key could run twice: only reads and keyed calls are sent again.
        safe = retry and (key is not None or remote_name.lower() not in WRITES)
        return self._retrying(lambda: self._connection().call(remote_name, params, key), safe)

    def _retrying(self, action, safe):
        attempt = 0
        while True:
            try:
                return action()
            except ConnectionLost:
                self.close()
                attempt += 1
                if not safe or attempt > self.retries:
                    raise
