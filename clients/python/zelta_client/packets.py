"""Data packets as rows of Python values, and parameter lists for the providers.

Values come as the packets give them: decimals as ``Decimal`` (exact, with the field's scale),
dates as ``datetime.date``, times as ``datetime.time`` (the wire's four fraction digits become
microseconds), timestamps as ``datetime.datetime``, binary blobs as ``bytes``, SQL null as
``None``, everything else as the JSON value (int, float, str, bool).
"""

import base64
import datetime
from decimal import Decimal, InvalidOperation

from .errors import ArgumentError


class Field:
    def __init__(self, description):
        self.name = description["name"]
        self.type = description["type"]
        self.width = description.get("width")
        self.precision = description.get("precision")
        self.scale = description.get("scale")
        self.required = description.get("required", False)
        self.fixed = description.get("fixed", False)

    def __repr__(self):
        return f"Field({self.name!r}, {self.type!r})"


class Row(tuple):
    """One record: a tuple in field order that also reads values by field name."""

    def __new__(cls, values, index):
        row = super().__new__(cls, values)
        row._index = index
        return row

    def __getitem__(self, key):
        if isinstance(key, str):
            return tuple.__getitem__(self, self._position(key))
        return tuple.__getitem__(self, key)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return tuple.__getitem__(self, self._position(name))
        except KeyError:
            raise AttributeError(name) from None

    def get(self, name, default=None):
        try:
            return self[name]
        except KeyError:
            return default

    def as_dict(self):
        return {name: tuple.__getitem__(self, i) for name, i in self._index.items()}

    def _position(self, name):
        position = self._index.get(name)
        if position is None:
            position = self._index.get(name.upper())
        if position is None:
            raise KeyError(f"no field {name}; the fields are {', '.join(self._index)}")
        return position


class Packet:
    """A data packet: its fields, its rows, and the key fields and order where known."""

    def __init__(self, packet):
        if not isinstance(packet, dict) or "rows" not in packet:
            raise ValueError(f"not a data packet: {packet!r:.200}")
        self.fields = [Field(f) for f in packet.get("fields", [])]
        self.key_fields = packet.get("keyFields", [])
        self.order = packet.get("order", [])
        index = {f.name: i for i, f in enumerate(self.fields)}
        if self.fields:
            self.rows = [Row([decode_value(f, v) for f, v in zip(self.fields, raw)], index)
                         for raw in packet["rows"]]
        else:
            self.rows = [Row(raw, index) for raw in packet["rows"]]

    def __iter__(self):
        return iter(self.rows)

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, i):
        return self.rows[i]

    @property
    def field_names(self):
        return [f.name for f in self.fields]


def decode_value(field, value):
    """A packet value as the Python value of its field's type."""
    if value is None:
        return None
    kind = field.type
    if kind == "decimal":
        return Decimal(value)
    if kind == "date":
        return datetime.date.fromisoformat(value)
    if kind == "time":
        return parse_time(value)
    if kind == "timestamp":
        date, _, time = value.partition("T")
        return datetime.datetime.combine(datetime.date.fromisoformat(date), parse_time(time))
    if kind == "blob":
        return base64.b64decode(value)
    return value


def parse_time(text):
    """"HH:MM:SS" with up to six fraction digits after a point (the wire sends four)."""
    whole, _, fraction = text.partition(".")
    hours, minutes, seconds = (int(part) for part in whole.split(":"))
    micro = int((fraction + "000000")[:6]) if fraction else 0
    return datetime.time(hours, minutes, seconds, micro)


def format_time(value):
    return f"{value.hour:02}:{value.minute:02}:{value.second:02}.{value.microsecond // 100:04}"


def encode_value(value):
    """A Python value in its wire form: Decimal as exact text, dates and times as text."""
    if isinstance(value, Decimal):
        return format(value, "f")
    if isinstance(value, datetime.datetime):
        return value.date().isoformat() + "T" + format_time(value.time())
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, datetime.time):
        return format_time(value)
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(value).decode("ascii")
    if isinstance(value, (list, tuple)):
        return [encode_value(v) for v in value]
    return value


def encode_param(name, kind, value):
    """The wire value of a provider parameter of the given kind; ArgumentError if it does not
    fit."""
    if value is None:
        return None

    def refuse(needs):
        raise ArgumentError(f"parameter {name} is {kind}: it needs {needs}, got {value!r}")

    if kind in ("smallint", "integer", "bigint"):
        if isinstance(value, bool) or not isinstance(value, int):
            refuse("a whole number")
        return value
    if kind == "float":
        if isinstance(value, bool) or not isinstance(value, (int, float, Decimal)):
            refuse("a number")
        return float(value)
    if kind == "decimal":
        if isinstance(value, bool) or not isinstance(value, (int, Decimal, str)):
            refuse("a Decimal, a whole number or a decimal text such as '5.50'")
        try:
            return format(Decimal(value), "f")
        except InvalidOperation:
            refuse("a decimal number such as '5.50'")
    if kind in ("string", "memo"):
        if not isinstance(value, str):
            refuse("a text")
        return value
    if kind == "boolean":
        if not isinstance(value, bool):
            refuse("True or False")
        return value
    if kind == "date":
        if isinstance(value, datetime.datetime) or not isinstance(value, datetime.date):
            refuse("a datetime.date")
        return encode_value(value)
    if kind == "time":
        if not isinstance(value, datetime.time):
            refuse("a datetime.time")
        return encode_value(value)
    if kind == "timestamp":
        if not isinstance(value, datetime.datetime):
            refuse("a datetime.datetime")
        return encode_value(value)
    if kind == "blob":
        if not isinstance(value, (bytes, bytearray)):
            refuse("bytes")
        return encode_value(value)
    return encode_value(value)


def build_param_list(declared, values):
    """The whole parameter list for a provider read.

    The server binds parameters by position and replaces its list with the one sent, so a
    partial list would shift them: the list keeps every declared parameter (``declared``, the
    result of AS_GetParams) in its order with its current value, and takes ``values`` (a
    mapping of parameter name to Python value; names match without regard to case) in place
    of those. A name the provider does not declare is an error.
    """
    declared = declared or []
    wanted = {name.upper(): (name, value) for name, value in values.items()}
    params = []
    for entry in declared:
        entry = dict(entry)
        given = wanted.pop(entry["name"].upper(), None)
        if given is not None:
            entry["value"] = encode_param(entry["name"], entry["type"], given[1])
        params.append(entry)
    if wanted:
        names = ", ".join(e["name"] for e in declared) or "none"
        unknown = ", ".join(name for name, _ in wanted.values())
        raise ArgumentError(f"no parameter {unknown} on this provider (its parameters: {names})")
    return params
