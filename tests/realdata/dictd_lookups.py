#!/usr/bin/env python3
"""A real dictd dictionary that nobody here wrote, end to end.

Builds it with `lexitab build --keys exact`, checks it with `lexitab check`,
then looks up a spread of its headwords with the `lookup` binary and
compares each answer with the article read straight from the dictd files
(duplicates joined in index order by a blank line, text printed up to its
first NUL byte). Then builds it with the default keys and checks that every
headword still shows its own article first, and that an ASCII headword
with capitals is found typed in lower case too.
"""
import argparse
import gzip
import os
import re
import subprocess
import sys
import tempfile

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
FOUND = re.compile(rb"Found (\d+) chars match, disk accessed (\d+) times, offset is (\d+)\n")


def b64(field):
    value = 0
    for c in field:
        value = value * 64 + ALPHABET.index(c)
    return value


def read_expected(index_path):
    base = index_path[: -len(".index")]
    dict_path = base + ".dict.dz" if os.path.exists(base + ".dict.dz") else base + ".dict"
    opener = gzip.open if dict_path.endswith(".dz") else open
    with opener(dict_path, "rb") as f:
        text = f.read()
    # A headword's texts in index order, a text the index gives again for
    # the same headword once (gcide repeats hundreds of lines).
    parts = {}
    with open(index_path, "rb") as f:
        for line in f:
            line = line.rstrip(b"\n").rstrip(b"\r")
            if not line:
                continue
            head, off, length = line.split(b"\t")[:3]
            off, length = b64(off.decode()), b64(length.decode())
            article = text[off : off + length]
            texts = parts.setdefault(head, [])
            if article not in texts:
                texts.append(article)
    return {head: b"\n\n".join(texts) for head, texts in parts.items()}


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--lexitab", required=True)
    p.add_argument("--lookup", required=True)
    p.add_argument("--index", required=True)
    p.add_argument("--count", type=int, default=3000)
    args = p.parse_args()

    if not os.path.exists(args.index):
        print("%s is not installed (apt-get install dict-freedict-eng-fra dict-gcide); skipped" % args.index)
        return 77
    expected = read_expected(args.index)
    with tempfile.TemporaryDirectory() as tmp:
        dictionary = os.path.join(tmp, "real.lexitab")
        subprocess.run([args.lexitab, "build", "-q", "--keys", "exact", "-o", dictionary, args.index], check=True)
        check = subprocess.run([args.lexitab, "check", dictionary], capture_output=True, text=True)
        print(check.stdout, end="")
        if check.returncode != 0:
            print("check found faults", file=sys.stderr)
            return 1

        headwords = sorted(expected)
        step = max(1, len(headwords) // args.count)
        chosen = headwords[::step][: args.count]
        passed = failed = 0
        for head in chosen:
            r = subprocess.run([args.lookup.encode(), dictionary.encode(), head], capture_output=True)
            echo = b"dict filename is '%s' search string is '%s' search string length is '%d'\n" % (
                dictionary.encode(), head, len(head))
            article = expected[head]
            tail = b"Article size: %d\nArticle is:\n%s" % (len(article), article.split(b"\0")[0])
            rest = r.stdout[len(echo):]
            m = FOUND.match(rest)
            ok = (r.returncode == 0 and r.stderr == b"" and r.stdout.startswith(echo) and m is not None
                  and int(m.group(1)) == len(head) and rest[m.end():] == tail)
            if ok:
                passed += 1
            else:
                failed += 1
                if failed <= 5:
                    print("mismatch for %r:\n%r" % (head, r.stdout[:300]), file=sys.stderr)
        print("%d headwords of %d looked up" % (len(chosen), len(headwords)))
        print("%d passed, %d failed" % (passed, failed))

        # The default keys: each headword's own article comes first.
        default = os.path.join(tmp, "default.lexitab")
        subprocess.run([args.lexitab, "build", "-q", "-o", default, args.index], check=True)
        check = subprocess.run([args.lexitab, "check", default], capture_output=True, text=True)
        if check.returncode != 0:
            print(check.stdout + "check of the default build found faults", file=sys.stderr)
            return 1
        keys_failed = 0
        lower_checked = 0
        for head in chosen[:: max(1, len(chosen) // 1000)]:
            own = expected[head].split(b"\0")[0]
            tries = [head]
            if head.isascii() and head.lower() != head:
                tries.append(head.lower())
                lower_checked += 1
            for key in tries:
                r = subprocess.run([args.lookup.encode(), default.encode(), key], capture_output=True)
                at = r.stdout.find(b"Article is:\n")
                text = r.stdout[at + 12:] if at >= 0 else b""
                ok = r.returncode == 0 and at >= 0 and (text.startswith(own) if key == head else own in text)
                if not ok:
                    keys_failed += 1
                    if keys_failed <= 5:
                        print("default keys: %r (for %r):\n%r" % (key, head, r.stdout[:300]), file=sys.stderr)
        print("default keys: %d lower-case forms of headwords with capitals looked up, %d failed" %
              (lower_checked, keys_failed))
        return 0 if failed == 0 and keys_failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
