#!/usr/bin/env python3
"""Debian's dict client against our server.

Starts fake_dict_server on a loopback port over two small TSV databases
and runs /usr/bin/dict against it: definitions, matches with each
strategy, the database and strategy lists, database and server
information, and the client's exit statuses for a miss, an unknown
database and a strategy the server does not offer. Skipped (77) when
dict is not installed.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictserver  # noqa: E402

FRUIT = (
    "Apple\tA round fruit.\\nGrows on trees.\n"
    "apricot\tAn orange fruit.\n"
    "banana\t.starts with a dot\\n..and two\n"
    "ice cream\tA frozen dessert.\n"
    "caf\u00e9\tA small restaurant.\n"
)
TOOLS = "apple\tA computer company.\naxe\tA chopping tool.\n"

# (dict arguments, exit status, lines the output must hold in this order)
# dict's own statuses: 20 no match, 21 no match with suggestions, 39 bad
# database, 40 bad strategy.
CASES = [
    (["apple"], 0, ["2 definitions found", "From Test words from fruit (5) [fruit]:", "  A round fruit.",
                    "  Grows on trees.", "From Test words from tools (2) [tools]:", "  A computer company."]),
    (["-d", "fruit", "apple"], 0, ["1 definition found", "  A round fruit."]),
    (["-d", "!", "apple"], 0, ["1 definition found", "[fruit]:", "  A round fruit."]),
    (["-d", "tools", "AXE"], 0, ["1 definition found", "  A chopping tool."]),
    (["banana"], 0, ["  .starts with a dot", "  ..and two"]),
    (["ice cream"], 0, ["1 definition found", "  A frozen dessert."]),
    (["caf\u00e9"], 0, ["  A small restaurant."]),
    (["cherry"], 20, ['No definitions found for "cherry"']),
    (["aple"], 21, ['No definitions found for "aple", perhaps you mean:', "fruit:  Apple", "tools:  apple"]),
    (["-d", "nosuch", "apple"], 39, []),
    (["-f", "-m", "-s", "exact", "apple"], 0, ["fruit\tApple", "tools\tapple"]),
    (["-f", "-m", "-s", "prefix", "ap"], 0, ["fruit\tApple", "fruit\tapricot", "tools\tapple"]),
    (["-f", "-m", "-s", "lev", "axf"], 0, ["tools\taxe"]),
    (["-f", "-m", "apricat"], 0, ["fruit\tapricot"]),
    (["-f", "-m", "-d", "!", "-s", "exact", "apple"], 0, ["fruit\tApple"]),
    (["-m", "-s", "suffix", "le"], 40, []),
    (["-m", "-s", "substring", "pp"], 40, []),
    (["-m", "-s", "prefix", "zz"], 20, []),
    (["-f", "-D"], 0, ["fruit\tTest words from fruit (5)", "tools\tTest words from tools (2)"]),
    (["-f", "-S"], 0, ["exact\tMatch headwords exactly", "prefix\tMatch headwords that begin with the word",
                       "lev\tMatch headwords within edit distance one"]),
    (["-i", "fruit"], 0, ["  fruit: 5 entries"]),
    (["-I"], 0, ["  lexitab serve ", "  2 databases: fruit tools"]),
    (["-H"], 0, ["Server help:", "DEFINE database word"]),
]


def holds_in_order(output, lines):
    at = 0
    for line in lines:
        found = output.find(line, at)
        if found < 0:
            return line
        at = found + len(line)
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--server", required=True, help="the fake_dict_server program")
    p.add_argument("--dict", default="/usr/bin/dict")
    args = p.parse_args()
    if not shutil.which(args.dict):
        print("%s is not installed (apt-get install dict); skipped" % args.dict)
        return 77

    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        paths = []
        for name, text in (("fruit", FRUIT), ("tools", TOOLS)):
            path = os.path.join(tmp, name + ".tsv")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        server = dictserver.Server([args.server, "--listen", "127.0.0.1:0", *dictserver.as_nobody_when_root(), *paths])
        failures = 0
        try:
            for dict_args, status, lines in CASES:
                command = [args.dict, "--host", "127.0.0.1", "--port", str(server.port), *dict_args]
                run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
                output = run.stdout.decode("utf-8", errors="replace")
                missing = holds_in_order(output, lines)
                if run.returncode != status or missing is not None:
                    failures += 1
                    print("FAIL dict %s: status %d (wanted %d)%s\n%s" % (
                        " ".join(dict_args), run.returncode, status,
                        "" if missing is None else ", no line %r" % missing,
                        output))
            if not server.alive():
                failures += 1
                print("FAIL the server died")
        finally:
            status, log = server.stop()
        if status != 0:
            failures += 1
            print("FAIL the server ended with status %d after SIGTERM" % status)
        # Each dict run is one connection and one log line, naming the client.
        logged = [line for line in log.splitlines() if "client \"dict " in line]
        if len(logged) != len(CASES):
            failures += 1
            print("FAIL %d connection lines naming dict in the log, wanted %d:\n%s" % (len(logged), len(CASES), log))
    print("%d of %d dict runs as expected" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
