#!/usr/bin/env python3
"""The waiter's round of docs/terminal-guide.md as request and reply lines.

    transcript.py --check GUIDE    replays the guide's request lines against the server and
                                   fails where a reply differs from the guide's
    transcript.py --write GUIDE    runs the round and writes its lines into the guide

The server is 127.0.0.1 on the port in ZELTA_TEST_PORT, serving a fresh demo database; the
test suite runs the check, and after a change on purpose the lines are made anew with

    build/asan/tests/terminal/serve-test-database --demo -- \
        python3 tests/terminal/transcript.py --write docs/terminal-guide.md
 Values that differ from run to run are
matched by pattern: dates and times, the idempotency keys (each of the guide's keys is replaced
by a fresh one, the same one wherever it repeats) and the key of the table the round opens,
which is bound from the lookup's reply and put into the later requests in place of the guide's.
"""

import argparse
import json
import os
import re
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from zelta_client import Connection  # noqa: E402

BEGIN = "<!-- transcript: begin -->"
END = "<!-- transcript: end -->"

LABEL = "7"
WAITER, WAITER_CODE, PASSWORD = "Maria da Silva", 101, "1234"
TERMINAL, TERMINAL_IP = 5, "192.168.0.50"

PATTERNS = [re.compile(p) for p in (
    r"\d{4}-\d\d-\d\d",                           # date
    r"\d\d:\d\d:\d\d\.\d{4}",                     # time
    r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{4}",     # timestamp
    r"\d\d/\d\d/\d{4}-\d\d:\d\d:\d\d",            # GetDateTime
)]
UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")
# Where the key of the round's table stands: the first column of dspMesas's rows in replies;
# these argument and parameter names in requests.
TABLE_KEY_PROVIDER = "dspMesas"
TABLE_KEY_ARGUMENT = "vcod_mesas_abertas"
TABLE_KEY_PARAMETER = "COD_MESAS_ABERTAS"

M = "TServerMethods1."


def param(name, kind, value):
    return {"name": name, "type": kind, "direction": "input", "value": value}


def records(provider, params=None, options=1):
    return M + "AS_GetRecords", [provider, -1, options, "", params, None]


def round_steps(table_key):
    """The round: (comment, method, params, idempotency key) for each request. `table_key()`
    gives the key of the round's table once the lookup has found it."""
    key = {name: f"5e1d0c52-3f7a-4c1e-9b1a-6f0e2d7c9a0{n}"
           for n, name in enumerate(("table", "coke", "steak", "bind", "error"), 1)}

    def item(number, code, description, quantity, obs):
        return lambda: {"vCodigo": number, "vCod_Mesas_Abertas": table_key(),
                        "vCod_Produto": code, "vDescricao": description,
                        "vQuantidade": quantity, "vObs": obs, "vCod_Atendente": WAITER_CODE,
                        "vAtendente": WAITER, "vIP": TERMINAL_IP, "vMC_Origem": 0}

    coke = item(1, "133", "Coca-Cola KS 290ml", 2, "Bem gelada")
    steak = item(2, "1128", "Picanha para 3 Pessoas", 1, "Ao ponto")
    return [
        ("1. Log in: the password and the waiter's code must both match; no rows means wrong.",
         *records("dspFuncionarios", [param("SENHA", "string", PASSWORD),
                                      param("COD_FUNC", "integer", WAITER_CODE)]), None),
        (None, *records("dspFuncionarios", [param("SENHA", "string", "9999"),
                                            param("COD_FUNC", "integer", WAITER_CODE)]), None),
        ("2. The open cash register (ID_CAIXA) for CriaMC.", *records("dspConfig"), None),
        ("3. Search the menu (rows only: Options 0; the columns are ESTOQUE's 106).",
         *records("dsEstoque", [param("NM", "string", "%coca-cola ks%")], options=0), None),
        ("... letter case does not matter, for accented letters too (ã finds Ã, ê finds Ê).",
         *records("dsEstoque", [param("NM", "string", "%limão com saquê%")], options=0), None),
        ("4. Look a product up by its code (COD_ESTOQUE).",
         *records("dspProdutos", [param("COD_ESTOQUE", "string", "1128")]), None),
        ("5. Find table 7 by its label. No rows: it is not open.",
         *records("dspMesas", [param("RECEBIDO", "string", "N"),
                               param("MESA_CARTAO", "string", LABEL)], options=0), None),
        ("6. Open it (vCaixa = ID_CAIXA), with an idempotency key. It returns nothing, not even the key.",
         M + "CriaMC", ["2", "", LABEL, str(WAITER_CODE), WAITER], key["table"]),
        ("... so find it again: CODIGO, the first column, is the table's key.",
         *records("dspMesas", [param("RECEBIDO", "string", "N"),
                               param("MESA_CARTAO", "string", LABEL)], options=0), None),
        ("7. Add two items, each with an idempotency key of its own.", M + "Insert_Mt", coke, key["coke"]),
        (None, M + "Insert_Mt", steak, key["steak"]),
        ("... the reply to the first was lost: send it again with the same key. It does not run again.",
         M + "Insert_Mt", coke, key["coke"]),
        ("8. Read the items back: one row per item (the repeat added none)...",
         *records("DS_DatItens", lambda: [param(TABLE_KEY_PARAMETER, "integer", table_key())]),
         None),
        ("... or summed per product, with the service charge.",
         *records("dspMesasI", lambda: [param(TABLE_KEY_PARAMETER, "integer", table_key())]),
         None),
        ("9. Bind the terminal number to its address, and check.",
         M + "Ativa_PDA", [TERMINAL, TERMINAL_IP, 1], key["bind"]),
        (None, *records("dspPDA", [param("NR", "integer", TERMINAL),
                                   param("IP", "string", TERMINAL_IP)], options=0), None),
        ("An error: a table key that does not exist.",
         M + "Insert_Mt", [1, 999, "133", "Coca-Cola KS 290ml", 1, "", WAITER_CODE, WAITER,
                           TERMINAL_IP, 0], key["error"]),
    ]


def resolve(value):
    if callable(value):
        return value()
    if isinstance(value, list):
        return [resolve(v) for v in value]
    return value


def dumps(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def write(guide, connection):
    table = {}
    lines = []
    for number, (comment, method, params, key) in enumerate(round_steps(lambda: table["key"]), 1):
        if comment:
            lines.append(f"# {comment}")
        request = {"id": number, "method": method, "params": resolve(params)}
        if key:
            request["idempotencyKey"] = key
        connection.send_line(dumps(request))
        reply = connection.read_line()
        lines += ["> " + dumps(request), "< " + reply]
        if provider_of(request) == TABLE_KEY_PROVIDER:
            rows = json.loads(reply)["result"]["result"]["rows"]
            if rows:
                table["key"] = rows[0][0]
    text = open(guide, encoding="utf-8").read()
    start, end = block_bounds(text, guide)
    block = "\n".join(["```text"] + lines + ["```"]) + "\n"
    with open(guide, "w", encoding="utf-8") as out:
        out.write(text[:start] + block + text[end:])


def block_bounds(text, guide):
    start = text.find(BEGIN)
    end = text.find(END)
    if start < 0 or end < start:
        sys.exit(f"{guide} has no {BEGIN} ... {END} block")
    return start + len(BEGIN) + 1, end


def provider_of(request):
    if request.get("method", "").lower().endswith(".as_getrecords"):
        return request["params"][0]
    return None


class Mismatch(Exception):
    pass


def match(expected, actual, where, bindings, provider=None):
    """Compares a reply with the guide's, binding the round's table key."""
    if isinstance(expected, dict):
        if expected.get("name") == TABLE_KEY_PARAMETER and expected.get("value") in bindings:
            expected = dict(expected, value=bindings[expected["value"]])  # a ParamReader entry
        if not isinstance(actual, dict) or set(expected) != set(actual):
            raise Mismatch(f"{where}: members {sorted(expected)}, got {actual!r:.300}")
        for name in expected:
            if name == "rows" and provider == TABLE_KEY_PROVIDER:
                for row_e, row_a in zip(expected[name], actual[name]):
                    if row_e and row_a:
                        bind(row_e[0], row_a[0], f"{where}.rows key", bindings)
                match_rows(expected[name], actual[name], f"{where}.rows", bindings)
            else:
                match(expected[name], actual[name], f"{where}.{name}", bindings, provider)
        return
    if isinstance(expected, list):
        if not isinstance(actual, list) or len(expected) != len(actual):
            raise Mismatch(f"{where}: {len(expected)} entries, got {actual!r:.300}")
        for i, (e, a) in enumerate(zip(expected, actual)):
            match(e, a, f"{where}[{i}]", bindings, provider)
        return
    if isinstance(expected, str):
        for pattern in PATTERNS:
            if pattern.fullmatch(expected):
                if isinstance(actual, str) and pattern.fullmatch(actual):
                    return
                raise Mismatch(f"{where}: a value like {expected!r}, got {actual!r}")
    if expected != actual or type(expected) is not type(actual):
        raise Mismatch(f"{where}: {expected!r}, got {actual!r}")


def match_rows(expected, actual, where, bindings):
    if len(expected) != len(actual):
        raise Mismatch(f"{where}: {len(expected)} rows, got {len(actual)}")
    for i, (e, a) in enumerate(zip(expected, actual)):
        match(e[1:], a[1:], f"{where}[{i}]", bindings)


def bind(doc_value, live_value, where, bindings):
    if not isinstance(live_value, int) or not isinstance(doc_value, int):
        raise Mismatch(f"{where}: a table key, got {live_value!r}")
    if bindings.setdefault(doc_value, live_value) != live_value:
        raise Mismatch(f"{where}: the table key {doc_value} was {bindings[doc_value]} "
                       f"before, now {live_value}")


def substitute(request, bindings, keys):
    """The guide's request with this run's table key and fresh idempotency keys."""
    if "idempotencyKey" in request:
        request["idempotencyKey"] = keys.setdefault(request["idempotencyKey"], str(uuid.uuid4()))
    params = request.get("params")
    if isinstance(params, dict):
        for name in params:
            if name.lower() == TABLE_KEY_ARGUMENT and params[name] in bindings:
                params[name] = bindings[params[name]]
    if provider_of(request) and isinstance(params[4], list):
        for entry in params[4]:
            if entry.get("name") == TABLE_KEY_PARAMETER and entry.get("value") in bindings:
                entry["value"] = bindings[entry["value"]]
    return request


def check(guide, connection):
    text = open(guide, encoding="utf-8").read()
    start, end = block_bounds(text, guide)
    lines = [line for line in text[start:end].splitlines()
             if line.startswith("> ") or line.startswith("< ")]
    if not lines or len(lines) % 2:
        sys.exit(f"{guide}: the transcript must be pairs of '> request' and '< reply' lines")
    bindings, keys, failures = {}, {}, []
    for request_line, reply_line in zip(lines[::2], lines[1::2]):
        if not request_line.startswith("> ") or not reply_line.startswith("< "):
            sys.exit(f"{guide}: expected a request and its reply, got:\n{request_line}\n{reply_line}")
        request = substitute(json.loads(request_line[2:]), bindings, keys)
        connection.send_line(dumps(request))
        live = connection.read_line()
        try:
            match(json.loads(reply_line[2:]), json.loads(live), "reply", bindings,
                  provider_of(request))
        except Mismatch as mismatch:
            failures.append(f"{request_line}\n  guide: {reply_line}\n  now:   < {live}\n"
                            f"  first difference at {mismatch}")
    if failures:
        print(f"{len(failures)} of {len(lines) // 2} replies differ from {guide}; if the "
              "change is intended, make the lines anew as the docstring of "
              "tests/terminal/transcript.py says:\n\n" + "\n\n".join(failures))
        return 1
    print(f"{len(lines) // 2} requests of {guide} replayed; every reply as the guide shows it")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="GUIDE")
    mode.add_argument("--write", metavar="GUIDE")
    args = parser.parse_args()
    port = int(os.environ.get("ZELTA_TEST_PORT", "211"))
    with Connection("127.0.0.1", port) as connection:
        if args.write:
            write(args.write, connection)
            return 0
        return check(args.check, connection)


if __name__ == "__main__":
    sys.exit(main())
