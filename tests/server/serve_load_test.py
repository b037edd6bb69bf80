#!/usr/bin/env python3
"""The load test against lexitab serve on a real dictionary: builds the
dictd dictionary given into a lexitab file and runs load_test.py (64
clients x 100 queries, 1000 idle connections, a 1 MB line, random bytes,
then a new client) against lexitab serve started on it. Skipped (77) when
the dictionary is not installed."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--lexitab", required=True)
    p.add_argument("--index", required=True, help="a dictd .index")
    args, load_options = p.parse_known_args()
    if not os.path.exists(args.index):
        print("%s is not installed; skipped" % args.index)
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        dictionary = os.path.join(tmp, os.path.basename(args.index)[:-len(".index")] + ".lexitab")
        subprocess.run([args.lexitab, "build", "-q", "-o", dictionary, args.index], check=True)
        return subprocess.run([sys.executable, os.path.join(HERE, "load_test.py"), *load_options, "--nobody-when-root",
                               "--spawn", args.lexitab, "serve", "--listen", "127.0.0.1:0", dictionary]).returncode


if __name__ == "__main__":
    sys.exit(main())
