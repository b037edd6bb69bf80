#!/usr/bin/env python3
"""The server benchmark's client, briefly, against the test server and the
floor server: it must count answered queries, report latencies and the
server's memory, and see no malformed answer. Asserts nothing about speed."""
import argparse
import os
import re
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictserver  # noqa: E402


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--bench", required=True)
    p.add_argument("--server", required=True)
    p.add_argument("--tsv", required=True)
    p.add_argument("--floor", required=True)
    args = p.parse_args()
    server = dictserver.Server([args.server, "--listen", "127.0.0.1:0", *dictserver.as_nobody_when_root(), args.tsv])
    try:
        runs = {}
        for query in ("define", "mixed"):
            run = subprocess.run([args.bench, "--port", str(server.port), "--clients", "4", "--seconds", "0.5",
                                  "--query", query, "--pid", str(server.process.pid)],
                                 capture_output=True, text=True, timeout=30)
            print(run.stdout + run.stderr, end="")
            runs[query] = (run.returncode, dict(re.findall(r"(\w+)=(\S+)", run.stdout)))
    finally:
        status, _ = server.stop()
    ok = status == 0
    # The floor server answers any word, so the words are given; it ends by
    # SIGTERM's default action.
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    floor = dictserver.Server([args.floor, str(port)], port=port)
    try:
        run = subprocess.run([args.bench, "--port", str(port), "--clients", "4", "--seconds", "0.5",
                              "--query", "define", "--words", args.tsv], capture_output=True, text=True, timeout=30)
        print(run.stdout + run.stderr, end="")
        runs["floor"] = (run.returncode, dict(re.findall(r"(\w+)=(\S+)", run.stdout)))
    finally:
        floor.stop()
    for query, (code, fields) in runs.items():
        ok &= code == 0 and int(fields.get("queries", 0)) > 0 and fields.get("errors") == "0"
        # Every word was learned from the server's own answers, so none misses.
        ok &= fields.get("misses") == "0"
        ok &= float(fields.get("p99_us", 0)) > 0 and (query == "floor" or int(fields.get("hwm_kib", -1)) > 0)
    print("ok" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
