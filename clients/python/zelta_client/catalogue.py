"""The server's own description of its remote methods, and typed arguments built from it.

The server lists every remote name with its arguments (``DSAdmin.GetServerMethodParameters``):
name, position, type and direction. ``Catalogue`` reads that once and turns a call by name with
Python values into the JSON arguments the server expects, refusing, before anything is sent,
a value that does not fit its declared type.
"""

import math
from decimal import Decimal

from .errors import ArgumentError

INTEGER_RANGES = {"Integer": (-2**31, 2**31 - 1), "Word": (0, 65535)}


class Argument:
    def __init__(self, name, type_name, direction):
        self.name = name
        self.type = type_name
        self.direction = direction  # "in", "out", "in-out"

    @property
    def sent(self):
        """In and in-out arguments travel in the request; out ones only come back."""
        return self.direction in ("in", "in-out")

    def __repr__(self):
        prefix = {"out": "out ", "in-out": "var "}.get(self.direction, "")
        return f"{prefix}{self.name}: {self.type}"


class Method:
    def __init__(self, remote_name, arguments, result_type):
        self.remote_name = remote_name
        self.arguments = arguments
        self.result_type = result_type

    @property
    def name(self):
        return self.remote_name.split(".", 1)[1]

    @property
    def sent_arguments(self):
        return [a for a in self.arguments if a.sent]

    def __repr__(self):
        args = ", ".join(repr(a) for a in self.arguments)
        result = f": {self.result_type}" if self.result_type else ""
        return f"{self.remote_name}({args}){result}"

    def build_params(self, args, kwargs):
        """The JSON ``params`` array for a call with positional and keyword arguments."""
        wanted = self.sent_arguments
        if len(args) > len(wanted):
            raise ArgumentError(f"{self.remote_name} takes {len(wanted)} arguments "
                                f"({self._signature()}), got {len(args)}")
        values = {}
        for argument, value in zip(wanted, args):
            values[argument.name.lower()] = value
        by_name = {a.name.lower(): a for a in wanted}
        for name, value in kwargs.items():
            argument = by_name.get(name.lower())
            if argument is None:
                raise ArgumentError(f"{self.remote_name} has no argument {name} "
                                    f"({self._signature()})")
            if argument.name.lower() in values:
                raise ArgumentError(f"argument {argument.name} of {self.remote_name} given twice")
            values[argument.name.lower()] = value
        params = []
        for argument in wanted:
            if argument.name.lower() not in values:
                raise ArgumentError(f"argument {argument.name} ({argument.type}) of "
                                    f"{self.remote_name} is missing ({self._signature()})")
            params.append(convert_argument(argument, values[argument.name.lower()]))
        return params

    def _signature(self):
        return ", ".join(f"{a.name}: {a.type}" for a in self.sent_arguments)


def convert_argument(argument, value):
    """The JSON form of ``value`` as the argument's declared type; ArgumentError when it does
    not fit."""
    kind = argument.type

    def refuse(needs):
        raise ArgumentError(f"argument {argument.name} needs {needs}, got {value!r}")

    if kind in INTEGER_RANGES:
        low, high = INTEGER_RANGES[kind]
        if isinstance(value, bool) or not isinstance(value, int):
            refuse(f"a whole number ({kind}, {low} to {high})")
        if not low <= value <= high:
            refuse(f"a whole number from {low} to {high} ({kind})")
        return value
    if kind == "Double":
        if isinstance(value, bool) or not isinstance(value, (int, float, Decimal)):
            refuse("a number (Double)")
        number = float(value)
        if not math.isfinite(number):
            refuse("a finite number (Double)")
        return number
    if kind == "string":
        if not isinstance(value, str):
            refuse("a text (string)")
        return value
    if kind == "Boolean":
        if not isinstance(value, bool):
            refuse("True or False (Boolean)")
        return value
    # variant and object: any JSON value, judged by the method itself.
    return to_json_value(value)


def to_json_value(value):
    """Python values as JSON: Decimal as its exact text, dates and times in the wire's forms."""
    from .packets import encode_value  # the wire forms of values live with the packets
    return encode_value(value)


class Catalogue:
    """Every remote name of the server with its arguments."""

    def __init__(self, methods):
        self._methods = {m.remote_name.lower(): m for m in methods}

    @classmethod
    def load(cls, connection):
        """Reads the catalogue from the server (the built-in class DSAdmin)."""
        parameters = connection.call("DSAdmin.GetServerMethodParameters")
        methods = connection.call("DSAdmin.GetServerMethods")
        arguments = {}
        results = {}
        for row in _rows_by_name(methods):
            arguments.setdefault(row["RemoteName"], [])
            results[row["RemoteName"]] = row["ResultType"]
        for row in sorted(_rows_by_name(parameters), key=lambda r: r["Position"]):
            if row["Direction"] == "return":
                continue
            arguments.setdefault(row["RemoteName"], []).append(
                Argument(row["ParameterName"], row["TypeName"], row["Direction"]))
        return cls([Method(name, args, results.get(name)) for name, args in arguments.items()])

    def __iter__(self):
        return iter(self._methods.values())

    def find(self, name, default_class="TServerMethods1"):
        """The method called ``name``: a remote name ("Class.Method") or, without a class, a
        method of ``default_class``; letter case does not matter."""
        remote = name if "." in name else f"{default_class}.{name}"
        method = self._methods.get(remote.lower())
        if method is None:
            raise ArgumentError(f"the server has no method {remote}")
        return method


def _rows_by_name(packet):
    names = [f["name"] for f in packet["fields"]]
    return [dict(zip(names, row)) for row in packet["rows"]]
