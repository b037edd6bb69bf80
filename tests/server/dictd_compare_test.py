#!/usr/bin/env python3
"""lexitab serve against dictd, on the same dictd dictionaries.

Builds each dictd dictionary given (by its .index; the .dict.dz beside it
holds the text) into a lexitab file, serves those with lexitab serve and
the dictd files with dictd (its own configuration, another loopback port),
and asks both for the definitions of a seeded sample of the index's
headwords, and of words that are in neither.

What must agree, word by word:
- the definitions, one for one: each index line is an entry of its own
  (lines repeating one of their headword's, text and all, are stored once,
  as dictd's identical lines are told apart by nothing), so every
  definition dictd gives, headword and text, is one of ours, as many times.
  Our words are also found in every key form the file stores, so 'resume'
  also finds 'resumé': every definition we give beyond dictd's must be of
  a headword whose case-folded form without accents is the word's, or
  whose letters, digits and spaces are (the letters form: 'm$' is found
  as 'm').
- a word in neither: 552 from both.
And for each of dictd's strategies, words whose matches (fewer than our cap
of 1000 names) must all be among ours: dictd matches its index's headwords,
we the keys of every form, so we may give more, never fewer.
dictd sends text lines as they stand, without doubling a leading period,
so its lines are taken as they come; ours are read as RFC 2229 says.

Skipped (77) when dictd or none of the dictionaries is installed.
"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictserver  # noqa: E402


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Commands sent before their answers are read: few enough that neither
# side's buffers fill while the other waits.
BATCH = 50


class Client:
    def __init__(self, port, stuffed):
        self.conn = dictserver.Connection("127.0.0.1", port, timeout=30)
        self.stuffed = stuffed  # whether text lines come dot-stuffed

    def define_all(self, database, words):
        """For each word, the status and the definitions as (headword, text)
        pairs. The commands go out together, then the answers are read: a
        server that sends an answer in several small writes would otherwise
        wait for the client's delayed acknowledgement at each one."""
        answers = []
        for at in range(0, len(words), BATCH):
            batch = words[at:at + BATCH]
            quoted = ['"%s"' % w.replace("\\", "\\\\").replace('"', '\\"') for w in batch]
            self.conn.sock.sendall("".join("DEFINE %s %s\r\n" % (database, q) for q in quoted).encode())
            answers += [self.read_answer() for _ in batch]
        return answers

    def match(self, database, strategy, word):
        """The names a MATCH gives: [] for no match, None for a strategy not offered."""
        self.conn.sock.sendall(('MATCH %s %s "%s"\r\n' % (database, strategy, word.replace("\\", "\\\\"))).encode())
        status = self.conn.read_line()
        if not status.startswith(b"152"):
            return None if status.startswith(b"551") else []
        names = []
        while True:
            line = self.conn.read_line()
            if line == b".":
                break
            names.append(line.split(b" ", 1)[1])
        self.conn.read_line()  # 250
        return names

    def read_answer(self):
        definitions = []
        while True:
            line = self.conn.read_line()
            code = int(line[:3])
            if code == 151:
                headword = line.split(b'"')[1]
                lines = []
                while True:
                    text = self.conn.read_line()
                    if text == b".":
                        break
                    lines.append(text[1:] if self.stuffed and text.startswith(b"..") else text)
                definitions.append((headword, b"".join(t + b"\n" for t in lines)))
            elif code != 150:
                return code, definitions


def fold(word):
    """Case-folded, without accents: what the default key forms make."""
    decomposed = unicodedata.normalize("NFD", word.casefold())
    return unicodedata.normalize("NFC", "".join(c for c in decomposed if unicodedata.category(c) != "Mn"))


def letters(word):
    """The letters form: the folded form's letters and digits, spaces between words."""
    kept = "".join(c if (c.isalpha() or c.isdigit() or c.isspace()) else "" for c in fold(word))
    return " ".join(kept.split())


# (strategy, word) per database: every strategy dictd has; nprefix pages in
# an order of its own, so its pages are not compared.
STRATEGY_ROWS = {
    "gcide": [("exact", "visa"), ("prefix", "visa"), ("suffix", "ception"), ("substring", "ceptio"),
              ("re", "^hack.*r$"), ("regexp", "^hack.*r$"), ("soundex", "rober"), ("soundex", "ashcraft"),
              ("lev", "recieve"), (".", "recieve"), ("word", "conception"), ("first", "hacker"), ("last", "ethic")],
    "jargon": [("word", "x"), ("first", "hacker"), ("last", "ethic"), ("suffix", "hack"), ("re", "^hack.*r$"),
               ("soundex", "hakr"), ("substring", "ack e"), ("lev", "hackr")],
}

ASKED_ALWAYS = {"gcide": ["Visa", "Abuse", "recieve"], "jargon": ["hacker"]}


def compare(word, theirs, ours):
    """Gives what is wrong with our answer, or None."""
    (their_code, their_defs), (our_code, our_defs) = theirs, ours
    if their_code != our_code:
        return "status %d, dictd %d" % (our_code, their_code)
    extra = list(our_defs)
    for h, text in their_defs:
        ours_alike = [d for d in extra if d[1] == text]
        if not ours_alike:
            return "dictd's definition of %r is not one of ours (%d against dictd's %d):\n  dictd: %r" % (
                h, len(our_defs), len(their_defs), text[:300])
        # Under the headword dictd names, or one that is of the same key.
        extra.remove(next((d for d in ours_alike if d[0] == h), ours_alike[0]))
    for h, _ in extra:
        head = h.decode("utf-8", "replace")
        if fold(head) != fold(word) and letters(head) != letters(word):
            return "headword %r is no key form of the word (dictd: %r)" % (h, [h for h, _ in their_defs])
    return None


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--lexitab", required=True)
    p.add_argument("--dictd", default="/usr/sbin/dictd")
    p.add_argument("--index", action="append", required=True, help="a dictd .index (repeatable)")
    p.add_argument("--sample", type=int, default=200, help="headwords asked per dictionary")
    p.add_argument("--seed", type=int, default=2628)
    args = p.parse_args()
    dictd = shutil.which(args.dictd)
    indexes = [i for i in args.index if os.path.exists(i)]
    if not dictd or not indexes:
        print("dictd (apt-get install dictd) or the dictionaries (%s) are not installed; skipped" % " ".join(args.index))
        return 77

    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        names, files, config = [], [], ["global {", '  pid_file "%s/dictd.pid"' % tmp, "  limit_queries 0", "}"]
        for index in indexes:
            name = os.path.basename(index)[:-len(".index")]
            data = index[:-len(".index")] + ".dict.dz"
            if not os.path.exists(data):
                data = index[:-len(".index")] + ".dict"
            files.append(os.path.join(tmp, name + ".lexitab"))
            subprocess.run([args.lexitab, "build", "-q", "-o", files[-1], index], check=True)
            names.append(name)
            config += ['database %s {' % name, '  data "%s"' % data, '  index "%s"' % index, "}"]
        with open(os.path.join(tmp, "dictd.conf"), "w") as f:
            f.write("\n".join(config) + "\n")

        ours = dictserver.Server([args.lexitab, "serve", "--listen", "127.0.0.1:0",
                                  *dictserver.as_nobody_when_root(), *files])
        port = free_port()
        log = open(os.path.join(tmp, "dictd.log"), "wb")
        peer = subprocess.Popen([dictd, "--config", os.path.join(tmp, "dictd.conf"), "--locale", "C.UTF-8",
                                 "-d", "nodetach", "--listen-to", "127.0.0.1", "--port", str(port)],
                                stdout=log, stderr=subprocess.STDOUT)
        failures = 0
        try:
            dictserver.wait_for_port("127.0.0.1", port, 30)
            theirs_client, ours_client = Client(port, stuffed=False), Client(ours.port, stuffed=True)
            rng = random.Random(args.seed)
            for name, index in zip(names, indexes):
                with open(index, encoding="utf-8", errors="surrogateescape") as f:
                    headwords = sorted({line.split("\t", 1)[0] for line in f if "\t" in line})
                sample = rng.sample(headwords, min(args.sample, len(headwords)))
                missing = ["zq%sxv" % "".join(rng.choice("bcdfgjk") for _ in range(6)) for _ in range(5)]
                same = more = 0
                # Words whose index lines of one headword are several definitions.
                words = sample + ASKED_ALWAYS.get(name, []) + missing
                answers = zip(words, theirs_client.define_all(name, words), ours_client.define_all(name, words))
                for word, theirs, got in answers:
                    problem = compare(word, theirs, got)
                    if problem:
                        failures += 1
                        if failures <= 20:
                            print("FAIL %s %r: %s" % (name, word, problem))
                    elif len(got[1]) != len(theirs[1]):
                        more += 1
                    else:
                        same += 1
                strategies = []
                for strategy, word in STRATEGY_ROWS.get(name, []):
                    their_names = theirs_client.match(name, strategy, word)
                    our_names = ours_client.match(name, strategy, word)
                    if our_names is None and strategy == "re":
                        continue  # a build without RE2 does not offer re
                    our_names = our_names or []
                    not_ours = [n for n in their_names if n not in our_names]
                    if (not_ours and len(our_names) < 1000) or (their_names and not our_names):
                        failures += 1
                        print("FAIL %s MATCH %s %r: dictd's %r are not among ours (%d against dictd's %d)" % (
                            name, strategy, word, not_ours[:5], len(our_names), len(their_names)))
                    strategies.append(strategy)
                if strategies:
                    print("%s: MATCH by %s: ours hold dictd's" % (name, ", ".join(sorted(set(strategies)))))
                print("%s: %d headwords and %d missing words asked: %d answered alike, one for one, %d with more "
                      "definitions (key forms)" % (name, len(words) - len(missing), len(missing), same, more))
            theirs_client.conn.close()
            ours_client.conn.close()
        finally:
            peer.terminate()
            try:
                peer.wait(timeout=10)
            except subprocess.TimeoutExpired:
                peer.kill()
            status, server_log = ours.stop()
            log.close()
            if failures:
                with open(os.path.join(tmp, "dictd.log"), errors="replace") as f:
                    print("dictd's output:\n" + f.read()[-3000:])
        if status != 0:
            failures += 1
            print("FAIL lexitab serve ended with status %d:\n%s" % (status, server_log[-2000:]))
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
