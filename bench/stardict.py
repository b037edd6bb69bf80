#!/usr/bin/env python3
"""A real StarDict dictionary for the benchmark, given synonyms, and the
answers lookup and sdcv must agree on before anything is timed.

    stardict.py with-synonyms SRC.ifo OUT_DIR     copies the dictionary into OUT_DIR and
                                                  adds a .syn: each headword's form without
                                                  diacritics, where it differs and is no
                                                  headword (as sdcv compares, ignoring case)
    stardict.py pick OUT_DIR/X.ifo                first middle last missing synonym (in .idx
                                                  and .syn order)
    stardict.py check LOOKUP DICT DATA_DIR WORD...  lookup's article must hold sdcv's
                                                  definition (white space squeezed); a word
                                                  sdcv does not find, lookup must not either
"""
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unicodedata

MISSING = b"zzzz-not-a-word"


def sdcv_order(word):
    """StarDict sorts words by their bytes with ASCII letters folded, then as they are."""
    return bytes(b + 32 if 65 <= b <= 90 else b for b in word), word


def read_ifo(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    return lines[0], dict(line.split("=", 1) for line in lines[1:] if "=" in line)


def read_idx(path, offset_bytes):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = f.read()
    words, at = [], 0
    while at < len(data):
        end = data.index(b"\0", at)
        words.append(data[at:end])
        at = end + 1 + offset_bytes + 4
    return words


def base_of(ifo):
    return ifo[: -len(".ifo")]


def part(base, plain, compressed):
    return base + plain if os.path.exists(base + plain) else base + compressed


def without_diacritics(word):
    text = unicodedata.normalize("NFD", word.decode("utf-8"))
    return unicodedata.normalize("NFC", "".join(c for c in text if unicodedata.category(c) != "Mn")).encode()


def with_synonyms(src_ifo, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    base = base_of(src_ifo)
    name = os.path.basename(base)
    magic, info = read_ifo(src_ifo)
    if "synwordcount" in info:
        sys.exit("%s has synonyms already" % src_ifo)
    idx = part(base, ".idx", ".idx.gz")
    words = read_idx(idx, 8 if info.get("idxoffsetbits") == "64" else 4)
    for path in (idx, part(base, ".dict", ".dict.dz")):
        shutil.copyfile(path, os.path.join(out_dir, name + path[len(base):]))
    taken = {w.lower() for w in words}  # bytes.lower() folds ASCII letters only, as sdcv does
    synonyms = {}
    for number, word in enumerate(words):
        plain = without_diacritics(word)
        if plain != word and plain.lower() not in taken:
            taken.add(plain.lower())
            synonyms[plain] = number
    with open(os.path.join(out_dir, name + ".syn"), "wb") as f:
        for word in sorted(synonyms, key=sdcv_order):
            f.write(word + b"\0" + struct.pack(">I", synonyms[word]))
    with open(os.path.join(out_dir, name + ".ifo"), "w", encoding="utf-8") as f:
        f.write(magic + "\n")
        for key, value in info.items():
            f.write("%s=%s\n" % (key, value))
            if key == "wordcount":
                f.write("synwordcount=%d\n" % len(synonyms))


def pick(ifo):
    base = base_of(ifo)
    _, info = read_ifo(ifo)
    words = read_idx(part(base, ".idx", ".idx.gz"), 8 if info.get("idxoffsetbits") == "64" else 4)
    synonyms = read_idx(base + ".syn", 0)
    # One with a capital letter where there is one: the default key forms
    # of its headword do not give it (they are lower case), only the .syn.
    capitalised = [w for w in synonyms if w.lower() != w] or synonyms
    chosen = [words[0], words[len(words) // 2], words[-1], MISSING, capitalised[len(capitalised) // 2]]
    sys.stdout.buffer.write(b"\n".join(chosen) + b"\n")


def squeezed(text):
    return re.sub(r"\s+", " ", text).strip()


def check(lookup, dict_path, data_dir, words):
    # sdcv's status is 1 when a word is not found: its answers are what count.
    # It takes words only in a UTF-8 locale.
    env = dict(os.environ, LC_ALL="C.UTF-8")
    sdcv = subprocess.run(["sdcv", "-n", "-j", "-e", "--data-dir", data_dir] + words, capture_output=True, env=env)
    answers = sdcv.stdout.decode("utf-8").splitlines()
    bad = 0
    for word, answer in zip(words, answers):
        definitions = [item["definition"] for item in json.loads(answer)]
        out = subprocess.run([lookup, dict_path, word], capture_output=True).stdout.decode("utf-8")
        whole = ("Found %d chars match" % len(word.encode())) in out and "Article is:\n" in out
        article = out.split("Article is:\n", 1)[1] if whole else None
        if definitions:
            ok = article is not None and any(squeezed(d) in squeezed(article) for d in definitions)
        else:
            ok = article is None
        if not ok:
            bad += 1
            print("MISMATCH %r: sdcv %r, lookup %r" % (word, definitions[:1], out[:200]), file=sys.stderr)
    if len(answers) != len(words):
        bad += 1
        print("sdcv answered %d of %d words" % (len(answers), len(words)), file=sys.stderr)
    print("StarDict answers checked: %d words, lookup against sdcv, %d mismatches" % (len(words), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    verb = sys.argv[1]
    if verb == "with-synonyms":
        with_synonyms(sys.argv[2], sys.argv[3])
    elif verb == "pick":
        pick(sys.argv[2])
    elif verb == "check":
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
    else:
        sys.exit(__doc__)
