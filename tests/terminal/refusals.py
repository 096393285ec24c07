#!/usr/bin/env python3
"""Holds the table of refusals in docs/protocol.md to what the server answers.

    refusals.py --check PROTOCOL    sends each row's request lines on a connection of its own and
                                    fails where the last reply's code, or the members of its
                                    error's "data", differ from the row's

The server is 127.0.0.1 on the port in ZELTA_TEST_PORT, serving a fresh demo database. A row
whose refusal needs what one line cannot make (thousands of connections, a journal that cannot
be written) names instead the test that holds it, which must exist.
"""

import argparse
import json
import os
import re
import socket
import sys

BEGIN = "<!-- refusals: begin -->"
END = "<!-- refusals: end -->"
SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def rows(document):
    text = open(document, encoding="utf-8").read()
    table = text.split(BEGIN, 1)[1].split(END, 1)[0]
    for line in table.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) != 4 or not re.fullmatch(r"-?\d+", cells[0]):
            continue
        yield int(cells[0]), cells[1], cells[2], cells[3]


def code_spans(cell):
    return re.findall(r"`([^`]+)`", cell)


def last_reply(port, lines):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        reader = s.makefile("rb")
        reply = None
        for line in lines:
            s.sendall(line.encode("utf-8") + b"\n")
            reply = json.loads(reader.readline())
        if isinstance(reply, list):
            reply = reply[-1]
        return reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    args = parser.parse_args()
    port = int(os.environ["ZELTA_TEST_PORT"])
    failures, checked, held = [], 0, 0
    for code, refusal, request, members in rows(args.check):
        expected = set(code_spans(members))
        if request.startswith("held by"):
            for path in code_spans(request):
                if not os.path.exists(os.path.join(SOURCE, path)):
                    failures.append(f"{refusal}: {path} does not exist")
            held += 1
            continue
        reply = last_reply(port, code_spans(request))
        error = reply.get("error") or {}
        data = error.get("data")
        got = set(data) if isinstance(data, dict) else None
        if error.get("code") != code or got != expected:
            failures.append(f"{refusal}: expected {code} with {sorted(expected)}, got "
                            f"{json.dumps(reply, ensure_ascii=False)}")
        checked += 1
    for f in failures:
        print("MISMATCH", f)
    print(f"{checked - len(failures)} passed, {len(failures)} failed ({held} rows held by "
          "other tests)")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
