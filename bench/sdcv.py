#!/usr/bin/env python3
"""StarDict dictionaries for the benchmark of lexitab-sdcv against sdcv, and
the answers the two must agree on, byte for byte, before anything is timed.

    sdcv.py make OUT_DIR LEMMAS        a dictionary written by pyglossary from a
                                       made-up word list: LEMMAS headwords, each with
                                       8 synonyms (its inflections: -s, -ed, -ing, ...),
                                       as inflection-rich dictionaries have them
    sdcv.py link SRC.ifo OUT_DIR       a folder holding links to a dictionary's files
                                       (sdcv writes its own index cache beside them)
    sdcv.py pick X.ifo                 first, middle and last headword, a synonym and
                                       a missing word, one a line
    sdcv.py check PROGRAM WORD... -- ARG...
                                       PROGRAM ARG... WORD prints what sdcv ARG... WORD
                                       prints, for each word
"""
import os
import random
import subprocess
import sys

ENDINGS = ["s", "ed", "ing", "er", "est", "ly", "ness", "able"]
MISSING = "zzzz-not-a-word"


def make(out_dir, lemmas):
    r = random.Random(1)
    consonants, vowels = "bcdfghjklmnprstvwz", "aeiou"
    os.makedirs(out_dir, exist_ok=True)
    source = out_dir + ".txt"
    seen = set()
    with open(source, "w", encoding="utf-8") as f:
        i = 0
        while len(seen) < lemmas:
            n = i * 7919 + 13
            i += 1
            word = ""
            for _ in range(5):
                word += consonants[n % 18] + vowels[(n // 18) % 5]
                n //= 90
            word += r.choice(consonants)
            if word in seen:
                continue
            seen.add(word)
            f.write("|".join([word] + [word + e for e in ENDINGS]) +
                    f"\tDefinition of {word}: a made-up word, number {len(seen)}, and <b>its</b> inflections.\n")
    subprocess.run(["pyglossary", source, os.path.join(out_dir, "words.ifo"), "--read-format=Tabfile",
                    "--write-format=Stardict", "--no-progress-bar", "-v1", "--name=Inflections"], check=True)
    os.remove(source)


def link(ifo, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    base = ifo[:-len(".ifo")]
    folder, name = os.path.split(base)
    for f in os.listdir(folder):
        if f.startswith(name + ".") and not f.endswith(".oft"):
            target = os.path.join(out_dir, f)
            if not os.path.exists(target):
                os.symlink(os.path.join(folder, f), target)


def words_of(path, offset_bytes):
    data = open(path, "rb").read()
    words, at = [], 0
    while at < len(data):
        end = data.index(b"\0", at)
        words.append(data[at:end].decode())
        at = end + 1 + offset_bytes + 4
    return words


def pick(ifo):
    base = ifo[:-len(".ifo")]
    info = dict(line.split("=", 1) for line in open(ifo, encoding="utf-8").read().splitlines()[1:] if "=" in line)
    words = words_of(base + ".idx", 8 if info.get("idxoffsetbits") == "64" else 4)
    chosen = [words[0], words[len(words) // 2], words[-1]]
    if os.path.exists(base + ".syn"):
        chosen.append(words_of(base + ".syn", 0)[len(words) // 3])
    chosen.append(MISSING)
    print("\n".join(chosen))


def check(program, words, args):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    bad = 0
    for word in words:
        want = subprocess.run(["sdcv"] + args + [word], capture_output=True, env=env).stdout
        got = subprocess.run([program] + args + [word], capture_output=True, env=env).stdout
        if want != got:
            bad += 1
            print(f"DIFFERENT {word!r}: sdcv {want[:200]!r}, {program} {got[:200]!r}", file=sys.stderr)
    print(f"lexitab-sdcv against sdcv: {len(words)} words, {bad} different")
    return 1 if bad else 0


if __name__ == "__main__":
    verb = sys.argv[1]
    if verb == "make":
        make(sys.argv[2], int(sys.argv[3]))
    elif verb == "link":
        link(sys.argv[2], sys.argv[3])
    elif verb == "pick":
        pick(sys.argv[2])
    elif verb == "check":
        split = sys.argv.index("--")
        sys.exit(check(sys.argv[2], sys.argv[3:split], sys.argv[split + 1:]))
    else:
        sys.exit(__doc__)
