#!/usr/bin/env python3
"""The peers' files, made from the same TSV, and the answers every tool must
agree on before anything is timed.

    peers.py make-cdb-input WORDS.tsv > input.cdbmake    (cdbmake records)
    peers.py make-sqlite WORDS.tsv OUT.db
    peers.py pick WORDS.sorted.tsv                       (first middle last missing)
    peers.py check WORDS.tsv WORK_DIR WORD...            (runs every tool, compares)
"""
import os
import re
import sqlite3
import subprocess
import sys

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\"}


def unescape(field):
    return re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], field)


def entries(path):
    with open(path, encoding="utf-8", newline="\n") as f:
        for line in f:
            head, _, article = line.rstrip("\n").partition("\t")
            yield head, unescape(article)


def make_cdb_input(tsv):
    out = sys.stdout.buffer
    for head, article in entries(tsv):
        k, v = head.encode(), article.encode()
        out.write(b"+%d,%d:%s->%s\n" % (len(k), len(v), k, v))
    out.write(b"\n")


def make_sqlite(tsv, db):
    if os.path.exists(db):
        os.remove(db)
    con = sqlite3.connect(db)
    con.execute("create table words (headword text primary key, article text) without rowid")
    con.executemany("insert into words values (?, ?)", entries(tsv))
    con.commit()
    con.close()


def pick(sorted_tsv):
    heads = []
    with open(sorted_tsv, "rb") as f:
        for line in f:
            heads.append(line.split(b"\t", 1)[0])
    words = [heads[0], heads[len(heads) // 2], heads[-1], b"zzzz-not-a-word"]
    sys.stdout.buffer.write(b"\n".join(words) + b"\n")


def commands(work, word):
    """How each tool looks a word up; the same lines the benchmark times."""
    return {
        "lookup": ["build/release/bin/lookup", f"{work}/words.lexitab", word],
        "cdb -q": ["/usr/bin/cdb", "-q", f"{work}/words.cdb", word],
        "look": ["/usr/bin/look", word + "\t", f"{work}/words.sorted.tsv"],
        "sqlite3": ["/usr/bin/sqlite3", "-readonly", f"{work}/words.db",
                    "select article from words where headword = '%s'" % word.replace("'", "''")],
        "grep -m1": ["/usr/bin/grep", "-m1", "-P", "^\\Q%s\\E\\t" % word, f"{work}/words.sorted.tsv"],
    }


def answer(tool, out):
    """The article a tool printed, or None for 'not there'."""
    text = out.decode("utf-8")
    if tool == "lookup":
        return text.split("Article is:\n", 1)[1] if "Article is:\n" in text else None
    if tool in ("look", "grep -m1"):
        return unescape(text.rstrip("\n").split("\t", 1)[1]) if text else None
    if tool == "sqlite3":
        return text[:-1] if text else None
    return text if text else None


def check(tsv, work, words):
    wanted = set(words)
    expected = {h: a for h, a in entries(tsv) if h in wanted}
    bad = 0
    for word in words:
        for tool, cmd in commands(work, word).items():
            r = subprocess.run(cmd, capture_output=True)
            got = answer(tool, r.stdout)
            if got != expected.get(word):
                bad += 1
                print("MISMATCH %s %r: %r" % (tool, word, r.stdout[:120]), file=sys.stderr)
    print("answers checked: %d words x %d tools, %d mismatches" % (len(words), len(commands(work, "")), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    verb = sys.argv[1]
    if verb == "make-cdb-input":
        make_cdb_input(sys.argv[2])
    elif verb == "make-sqlite":
        make_sqlite(sys.argv[2], sys.argv[3])
    elif verb == "pick":
        pick(sys.argv[2])
    elif verb == "check":
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4:]))
    elif verb == "command":
        print("\0".join(commands(sys.argv[2], sys.argv[4])[sys.argv[3]]), end="")
