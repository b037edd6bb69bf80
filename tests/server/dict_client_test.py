#!/usr/bin/env python3
"""Debian's dict client against our server.

Serves two small TSV databases on a loopback port, with fake_dict_server
(--server) or, built into dictionaries, with lexitab serve (--lexitab),
and runs /usr/bin/dict against it: definitions, matches with each
strategy, the database and strategy lists, database and server
information, and the client's exit statuses for a miss, an unknown
database and a strategy the server does not offer. With lexitab serve,
also: a dictionary rebuilt while a client stays connected is served after
SIGHUP, and one deleted, or replaced by a FIFO, keeps being served from the
file opened before.
With --emacs, Emacs's dictionary client (dictionary.el, in emacs --batch)
instead of dict: a definition, and matches by the default strategy and by
suffix, against lexitab serve.
Skipped (77) when dict, or with --emacs Emacs, is not installed.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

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
    (["-f", "-m", "-s", "suffix", "le"], 0, ["fruit\tApple", "tools\tapple"]),
    (["-f", "-m", "-s", "substring", "pp"], 0, ["fruit\tApple", "tools\tapple"]),
    (["-m", "-s", "fuzzy", "pp"], 40, []),
    (["-m", "-s", "prefix", "zz"], 20, []),
    (["-f", "-D"], 0, ["fruit\tTest words from fruit (5)", "tools\tTest words from tools (2)"]),
    (["-f", "-S"], 0, ["exact\tMatch headwords exactly", "prefix\tMatch prefixes", "nprefix\tMatch prefixes (skip, count)",
                       "substring\t", "suffix\t", "regexp\t", "soundex\t",
                       "lev\tMatch headwords within Levenshtein distance one", "word\t", "first\t", "last\t"]),
    (["-i", "fruit"], 0, ["  fruit: 5 entries"]),
    (["-I"], 0, ["  lexitab serve ", "  2 databases: fruit tools"]),
    (["-H"], 0, ["Server help:", "DEFINE database word"]),
]

# What the dictionaries' key forms add (lexitab serve only): folded and
# unaccented forms of the words asked for.
LEXITAB_CASES = [
    (["cafe"], 0, ["1 definition found", "  A small restaurant."]),
    (["CAF\u00c9"], 0, ["1 definition found", "  A small restaurant."]),
    (["-f", "-m", "-s", "prefix", "CAF"], 0, ["fruit\tcaf\u00e9"]),
    (["-f", "-m", "-s", "exact", "ICE CREAM"], 0, ["fruit\tice cream"]),
    (["-d", "tools", "APPLE"], 0, ["1 definition found", "  A computer company."]),
    # dictd's strategies beyond those the test server has.
    (["-f", "-m", "-s", "soundex", "ablle"], 0, ["fruit\tApple", "tools\tapple"]),
    (["-f", "-m", "-s", "regexp", "^AP.*t$"], 0, ["fruit\tapricot"]),
    (["-f", "-m", "-s", "word", "cream"], 0, ["fruit\tice cream"]),
    (["-f", "-m", "-s", "last", "cream"], 0, ["fruit\tice cream"]),
    (["-f", "-m", "-s", "nprefix", "1#1#a"], 0, ["fruit\tapricot"]),
]

# (what Emacs's dictionary client is asked, lines its buffer must hold in
# this order)
EMACS_CASES = [
    ('(dictionary-search "apple" "fruit")',
     ["1 definition found", "From Test words from fruit (5) [fruit]:", "A round fruit.", "Grows on trees."]),
    ('(dictionary-search "AXE" "*")', ["1 definition found", "[tools]:", "A chopping tool."]),
    ('(dictionary-new-matching "aple")', ["Matches from fruit:", "  Apple", "Matches from tools:", "  apple"]),
    ('(progn (setq dictionary-default-strategy "suffix") (dictionary-new-matching "cot"))',
     ["1 matching word found", "Matches from fruit:", "  apricot"]),
]

# Each TSV's name and description when it is built into a dictionary: the
# very texts fake_dict_server gives its databases.
DESCRIPTIONS = {"fruit": ("Test words from fruit (5)", "fruit: 5 entries"),
                "tools": ("Test words from tools (2)", "tools: 2 entries")}


def holds_in_order(output, lines):
    at = 0
    for line in lines:
        found = output.find(line, at)
        if found < 0:
            return line
        at = found + len(line)
    return None


def run_dict(dict_program, port, dict_args, status, lines):
    """Runs dict; gives a failure's text, or None."""
    command = [dict_program, "--host", "127.0.0.1", "--port", str(port), *dict_args]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
    output = run.stdout.decode("utf-8", errors="replace")
    missing = holds_in_order(output, lines)
    if run.returncode == status and missing is None:
        return None
    return "dict %s: status %d (wanted %d)%s\n%s" % (
        " ".join(dict_args), run.returncode, status, "" if missing is None else ", no line %r" % missing, output)


def run_emacs(emacs, port, ask, lines):
    """Asks Emacs's dictionary client; gives a failure's text, or None."""
    program = ('(progn (require \'dictionary) (setq dictionary-server "127.0.0.1" dictionary-port %d '
               'dictionary-use-single-buffer t) %s (with-current-buffer "*Dictionary*" '
               '(princ (buffer-substring-no-properties (point-min) (point-max)))))' % (port, ask))
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", program], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=60)
    output = run.stdout.decode("utf-8", errors="replace")
    missing = holds_in_order(output, lines)
    if run.returncode == 0 and missing is None:
        return None
    return "emacs %s: status %d%s\n%s" % (ask, run.returncode, "" if missing is None else ", no line %r" % missing,
                                          output)


def build(lexitab, tsv, name):
    title, description = DESCRIPTIONS[name]
    out = tsv[:-len(".tsv")] + ".lexitab"
    subprocess.run([lexitab, "build", "-q", "--name", title, "--description", description, "-o", out, tsv], check=True)
    return out


def wait_for_log(server, pattern, count, timeout=10):
    """Waits until the log holds `count` lines matching `pattern`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if len(re.findall(pattern, server.read_log())) >= count:
            return True
        time.sleep(0.02)
    return False


def reopen_checks(server, lexitab, paths):
    """SIGHUP with fruit rebuilt, then with tools deleted, a client staying
    connected throughout. Gives the failures' texts."""
    failures = []
    held = dictserver.Connection(server.host, server.port)
    before = held.ask("DEFINE fruit apple")
    if before[1][2] != [b"A round fruit.", b"Grows on trees."]:
        failures.append("before SIGHUP, apple is %r" % (before,))
    with open(paths[0], "w", encoding="utf-8") as f:
        f.write(FRUIT.replace("A round fruit.", "A rebuilt fruit."))
    build(lexitab, paths[0], "fruit")
    server.process.send_signal(signal.SIGHUP)
    if not wait_for_log(server, r"SIGHUP: reopened 2 of 2 files", 1):
        failures.append("no log line for a reopen of both files:\n" + server.read_log())
    after = held.ask("DEFINE fruit apple")
    if after[1][2] != [b"A rebuilt fruit.", b"Grows on trees."]:
        failures.append("after SIGHUP, the connection held gets %r" % (after,))
    os.unlink(paths[1][:-len(".tsv")] + ".lexitab")
    server.process.send_signal(signal.SIGHUP)
    if not wait_for_log(server, r"SIGHUP: reopened 1 of 2 files", 1):
        failures.append("no log line for a failed reopen of the deleted file:\n" + server.read_log())
    kept = held.ask("DEFINE tools axe")
    if kept[0][0] != 150 or kept[1][2] != [b"A chopping tool."]:
        failures.append("the deleted dictionary, opened before, gives %r" % (kept,))
    # A FIFO without a writer in a dictionary's place is refused at once: an
    # open that waited for a writer held the server, SIGTERM included.
    fruit = paths[0][:-len(".tsv")] + ".lexitab"
    os.unlink(fruit)
    os.mkfifo(fruit)
    server.process.send_signal(signal.SIGHUP)
    if not wait_for_log(server, r"SIGHUP: reopened 0 of 2 files", 1):
        failures.append("no log line for a reopen that meets a FIFO:\n" + server.read_log())
        return failures  # the server is stuck: stop() ends it
    if fruit + ": not a regular file (a FIFO)" not in server.read_log():
        failures.append("the log does not name the FIFO:\n" + server.read_log())
    kept = held.ask("DEFINE fruit apple")
    if kept[1][2] != [b"A rebuilt fruit.", b"Grows on trees."]:
        failures.append("the dictionary a FIFO replaced, opened before, gives %r" % (kept,))
    held.ask("QUIT")
    held.close()
    return failures


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--server", help="the fake_dict_server program")
    p.add_argument("--lexitab", help="the lexitab program, to build dictionaries and serve them")
    p.add_argument("--dict", default="/usr/bin/dict")
    p.add_argument("--emacs", help="ask with this Emacs's dictionary client instead of dict (with --lexitab)")
    args = p.parse_args()
    if bool(args.server) == bool(args.lexitab):
        p.error("give --server or --lexitab")
    client = args.emacs or args.dict
    if not shutil.which(client):
        print("%s is not installed (apt-get install %s); skipped" % (client, "emacs-nox" if args.emacs else "dict"))
        return 77

    cases = CASES + (LEXITAB_CASES if args.lexitab else [])
    if args.emacs:
        cases = EMACS_CASES
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        paths = []
        for name, text in (("fruit", FRUIT), ("tools", TOOLS)):
            path = os.path.join(tmp, name + ".tsv")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(path)
        listen = ["--listen", "127.0.0.1:0", *dictserver.as_nobody_when_root()]
        if args.lexitab:
            command = [args.lexitab, "serve", *listen, *(build(args.lexitab, p, n) for p, n in zip(paths, DESCRIPTIONS))]
        else:
            command = [args.server, *listen, *paths]
        server = dictserver.Server(command)
        failures = []
        try:
            for case in cases:
                if args.emacs:
                    failure = run_emacs(args.emacs, server.port, *case)
                else:
                    failure = run_dict(args.dict, server.port, *case)
                if failure:
                    failures.append(failure)
            if args.lexitab and not args.emacs:
                failures += reopen_checks(server, args.lexitab, paths)
            if not server.alive():
                failures.append("the server died")
        finally:
            status, log = server.stop()
        if status != 0:
            failures.append("the server ended with status %d after SIGTERM" % status)
        # Each dict run is one connection and one log line, naming the client.
        logged = [line for line in log.splitlines() if "client \"dict " in line or " client \"" in line and args.emacs]
        if len(logged) != len(cases):
            failures.append("%d connection lines naming dict in the log, wanted %d:\n%s" % (len(logged), len(cases), log))
    for failure in failures:
        print("FAIL " + failure)
    print("%d of %d %s runs as expected, %d failures in all" % (
        len(cases) - sum(f.startswith(("dict ", "emacs ")) for f in failures), len(cases),
        "emacs" if args.emacs else "dict", len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
