#!/usr/bin/env python3
"""lexitab-sdcv against Debian's sdcv, byte for byte.

Both are run on the same StarDict folder (Debian's stardict-czech and a
dictionary pyglossary writes here, with synonyms), with the same flags and
words, and must print the same bytes with the same status: rows of flag
combinations and words (exact, other cases, English endings, misspelt,
missing, several per call, patterns, -u), then seeded rounds over
dictionaries made at random. The cache the dictionaries are built into is
changed under it (a source rewritten, a cached file cut short) and the
answers must follow the source. Exit status 77 (skipped) without sdcv,
pyglossary or stardict-czech.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

failures = []


def run(program, args, env):
    r = subprocess.run([program] + args, env=env, capture_output=True, timeout=300)
    return r.stdout, r.returncode


def compare(what, sdcv_args, ours, args, env, expected_args=None):
    """sdcv's output for expected_args (args when None) against ours for args."""
    want, want_status = run("sdcv", expected_args if expected_args is not None else args, env)
    got, status = run(ours, args, env)
    if want != got or want_status != status:
        failures.append(what)
        print(f"FAIL {what}: {args}")
        for a, b in zip(want.split(b"\n"), got.split(b"\n")):
            if a != b:
                print(f"  sdcv: {a[:300]!r}\n  ours: {b[:300]!r}")
                break
        lines = (want.count(b"\n"), got.count(b"\n"))
        print(f"  status sdcv {want_status}, ours {status}; lines {lines[0]} and {lines[1]}")


FRUIT = """apple|pomme|Apfel\t<b>A round fruit</b>, red or green.
Apple|APPLE Inc\tA company that makes <i>computers</i>.
banana|Banane\tA long yellow fruit &amp; its plant.
run|ran\tTo move fast on foot.
box\tA container with a lid.
stop\tTo cease moving.
try\tTo attempt.
happy\tFeeling joy.
colour|color\tWhat light shows.
caf\u00e9|cafe\tA small restaurant.
Stra\u00dfe\tA street.
na\u00efve\tInnocent.
lime|LIME\tA green fruit.
"""


def pyglossary(text, folder, options):
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, "..", os.path.basename(folder) + ".txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run(["pyglossary", source, os.path.join(folder, "fruit.ifo"), "--read-format=Tabfile",
                    "--write-format=Stardict", "--no-progress-bar", "-v1", "--name=Fruit",
                    "--write-options=" + options], check=True, capture_output=True)


def stardict(folder, name, bookname, entries, sts=None, synonyms=()):
    """Writes a StarDict dictionary: entries (word, data bytes), in StarDict's order."""
    os.makedirs(folder, exist_ok=True)
    order = lambda w: (bytes(c | 0x20 if 65 <= c <= 90 else c for c in w), w)
    entries = sorted(entries, key=lambda e: order(e[0]))
    idx, data = b"", b""
    for word, d in entries:
        idx += word + b"\0" + struct.pack(">II", len(data), len(d))
        data += d
    place = {w: i for i, (w, _) in enumerate(entries)}
    syn = b"".join(w + b"\0" + struct.pack(">I", place[t]) for w, t in sorted(synonyms, key=lambda s: order(s[0])))
    ifo = f"StarDict's dict ifo file\nversion=2.4.2\nbookname={bookname}\nwordcount={len(entries)}\nidxfilesize={len(idx)}\n"
    if sts:
        ifo += f"sametypesequence={sts}\n"
    if synonyms:
        ifo += f"synwordcount={len(synonyms)}\n"
        open(os.path.join(folder, name + ".syn"), "wb").write(syn)
    open(os.path.join(folder, name + ".idx"), "wb").write(idx)
    open(os.path.join(folder, name + ".dict"), "wb").write(data)
    open(os.path.join(folder, name + ".ifo"), "w", encoding="utf-8").write(ifo)


def random_rounds(ours, env, top, seeds):
    """Dictionaries of random words, fields and synonyms, and queries near them."""
    letters = "aaabcdeeefghiiklmnooprsstuuvwxyz"
    others = ["\u00e9", "\u00c9", "\u00df", "\u00e4", "\u00c4", "\u00f1", "\u00f8", "\u03c2", "\u03a3"]
    endings = ["s", "ed", "ing", "es", "ly", "er", "est", "ies", "ied"]
    texts = ["plain", "<b>bold</b> x", "a &amp; b &lt;c&gt;", "<k>hw</k> def <tr>tr</tr>",
             "<i>it</i> <abr>n.</abr> <ex>ex</ex>", "  spaced  ", "line\nbreak", 'q"uote\\ \t tab']
    for seed in range(seeds):
        r = random.Random(seed)

        def word():
            w = "".join(r.choice(letters) for _ in range(r.randint(1, 7)))
            w = w.upper() if r.random() < 0.15 else w.capitalize() if r.random() < 0.25 else w
            if r.random() < 0.12:
                at = r.randint(0, len(w))
                w = w[:at] + r.choice(others) + w[at:]
            return w

        def near(w):
            at = r.randint(0, len(w) - 1)
            k = r.randint(0, 3)
            if k == 0:
                return w[:at] + w[at + 1:] or "q"
            if k == 1:
                return w[:at] + r.choice(letters) + w[at:]
            if k == 2 and at + 1 < len(w):
                return w[:at] + w[at + 1] + w[at] + w[at + 2:]
            return w.swapcase()

        folder = os.path.join(top, f"round{seed}")
        shutil.rmtree(folder, ignore_errors=True)
        names, words = [], []
        for b in range(r.randint(1, 3)):
            heads = set()
            for _ in range(r.randint(3, 40) if r.random() < 0.6 else r.randint(100, 300)):
                w = word()
                heads.add(w)
                if w.isascii() and r.random() < 0.3:
                    heads.add(w + r.choice(endings))
                if w.isascii() and len(w) > 2 and r.random() < 0.2:
                    heads.add(w[:-1] + w[-1] * 2)
            heads = sorted(heads)
            sts = r.choice([None, "m", "g", "h", "x", "t", "y", None])
            entries = []
            for h in heads:
                if sts:
                    entries.append((h.encode(), r.choice(texts).encode()))
                else:
                    entries.append((h.encode(), b"".join(r.choice("mghxtyw").encode() + r.choice(texts).encode() + b"\0"
                                                         for _ in range(r.randint(1, 2)))))
            synonyms = [(r.choice([h.upper(), h.lower(), word(), near(h)]).encode(), r.choice(heads).encode())
                        for h in (r.choice(heads) for _ in range(r.randint(0, 10)))]
            synonyms = [s for s in synonyms if s[0]]
            name = r.choice(["Alpha", "Beta", "Gamma"]) + str(b)
            stardict(os.path.join(folder, f"b{b}"), f"d{b}", name, entries, sts, synonyms)
            names.append(name)
            words += heads + [s.decode() for s, _ in synonyms]
        queries = []
        for _ in range(12):
            w, x = r.choice(words), r.random()
            e = r.choice(endings)
            queries.append(w if x < 0.2 else w.upper() if x < 0.35 else w.lower() if x < 0.5 else w.capitalize()
                           if x < 0.6 else near(w) if x < 0.75 else w + r.choice([e, e.upper()]) if x < 0.85 and w.isascii()
                           else w[:2] + "*" if x < 0.9 else "/" + w if x < 0.93 else word())
        for flags in (["-n", "-j"], ["-n"], ["-n", "-e", "-j"], ["-n", "-c"],
                      ["-n", "-j", "-u", r.choice(names), "-u", r.choice(names)]):
            compare(f"random round {seed} {flags}", "sdcv", ours, flags + ["-x", "-2", folder, "--"] + queries, env)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sdcv-program", required=True, help="lexitab-sdcv")
    p.add_argument("--lexitab", required=True)
    p.add_argument("--czech", default="/usr/share/stardict/dic/czech-cizi.ifo")
    p.add_argument("--rounds", type=int, default=12)
    a = p.parse_args()
    for tool in ("sdcv", "pyglossary"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return 77
    if not os.path.exists(a.czech):
        print(f"SKIP: {a.czech} is not installed (stardict-czech)")
        return 77
    ours = a.sdcv_program
    top = tempfile.mkdtemp(prefix="lexitab-sdcv-")
    env = {"PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "HOME": top + "/home", "XDG_CACHE_HOME": top + "/cache"}
    data = top + "/data"
    czech = data + "/czech"
    os.makedirs(czech)
    for part in ("ifo", "idx", "dict.dz"):
        shutil.copy(a.czech[:-3] + part, czech)
    pyglossary(FRUIT, data + "/fruit", "")
    d = ["-x", "-2", data]

    # Words of stardict-czech: headwords, in lower and upper case, misspelt.
    r = random.Random(7)
    idx = open(czech + "/czech-cizi.idx", "rb").read()
    heads, at = [], 0
    while at < len(idx):
        end = idx.index(b"\0", at)
        heads.append(idx[at:end].decode())
        at = end + 9
    sample = r.sample(heads, 12)
    czech_words = sample[:4] + [w.upper() for w in sample[4:6]] + [w.capitalize() for w in sample[6:8]] + \
        [w[:-1] for w in sample[8:10]] + [w[:2] + "x" + w[3:] for w in sample[10:12]]

    rows = [
        ("exact", ["-n", "-j"], ["apple"]),
        ("another case", ["-n", "-j"], ["APPLE"]),
        ("a capital's entry", ["-n", "-j"], ["Apple"]),
        ("synonyms, in any case", ["-n", "-j"], ["pomme", "POMME", "apfel", "apple inc", "Banane"]),
        ("English endings", ["-n", "-j"], ["boxes", "stopped", "tries", "tried", "happily", "running", "limes"]),
        ("misspelt", ["-n", "-j"], ["aple", "bananna", "colr", "strasse", "naive"]),
        ("missing", ["-n", "-j"], ["zzqqxx"]),
        ("missing, plain", ["-n"], ["zzqqxx"]),
        ("several per call, plain", ["-n"], ["apple", "aple", "Stra\u00dfe", "zzqqxx"]),
        ("exact search", ["-n", "-e", "-j"], ["apple", "APPLE", "aple", "pomme", "boxes"]),
        ("exact search, plain", ["-n", "-e"], ["Apple", "aple"]),
        ("colour", ["-n", "-c"], ["apple", "banana", "aple"]),
        ("patterns", ["-n", "-j"], ["app*", "ban?na", "*e", "/aple"]),
        ("czech", ["-n", "-j"], czech_words),
        ("czech, plain", ["-n"], czech_words),
        ("czech, exact", ["-n", "-e", "-j"], czech_words),
        ("-u in the order given", ["-n", "-j", "-u", "Fruit", "-u", "Slovn\u00edk ciz\u00edch slov"], ["apple", "kovalentn\u00ed", "aple"]),
        ("the e-reader's command line", ["--utf8-input", "--utf8-output", "--json-output", "--non-interactive",
                                         "--data-dir", data, "--exact-search", "-u", "Fruit", "--"], ["apple", "Banane"]),
        ("the e-reader's command line, misspelt", ["--utf8-input", "--utf8-output", "--json-output", "--non-interactive",
                                                   "--data-dir", data, "-u", "Fruit", "--"], ["Aple", "BOXES"]),
        ("grouped flags", ["-nje"], ["apple"]),
        # GLib's parser keeps "--" as a word when a word after it begins with
        # "-", and sdcv looks it up.
        ("a word like an option", ["-n", "-j"], ["-ism", "apple"]),
    ]
    for what, flags, words in rows:
        args = (flags + d + ["--"] if "--data-dir" not in flags else ["-x"] + flags) + words
        compare(what, "sdcv", ours, args, env)
    compare("list", "sdcv", ours, ["-l"] + d, env)
    compare("list, JSON", "sdcv", ours, ["-l", "-j"] + d, env)
    # sdcv stops at a name it has no dictionary of ("Internal error: map::at"):
    # lexitab-sdcv leaves it out, and answers as sdcv does without it.
    compare("unknown -u", "sdcv", ours, ["-n", "-j", "-u", "Nope", "-u", "Fruit"] + d + ["apple"], env,
            expected_args=["-n", "-j", "-u", "Fruit"] + d + ["apple"])
    compare("lexitab sdcv", "sdcv", a.lexitab, ["sdcv", "-n", "-j"] + d + ["apple", "aple"], env,
            expected_args=["-n", "-j"] + d + ["apple", "aple"])

    # The cache follows the source: rewritten with other text, the answers
    # are the new ones; a cached file cut short is built again, not read.
    cache = top + "/cache/lexitab"
    cached = sorted(f for f in os.listdir(cache) if f.startswith("fruit-") and f.endswith(".lexitab"))
    if len(cached) != 1:
        failures.append("one cached file of the dictionary")
        print(f"FAIL: the cache holds {cached}")
    shutil.rmtree(data + "/fruit")
    pyglossary(FRUIT.replace("A round fruit", "A fruit of the rose family"), data + "/fruit", "sametypesequence=h")
    compare("a rewritten source", "sdcv", ours, ["-n", "-j"] + d + ["apple", "pomme"], env)
    now = sorted(f for f in os.listdir(cache) if f.startswith("fruit-") and f.endswith(".lexitab"))
    if len(now) != 1 or now == cached:
        failures.append("the rewritten source's cached file replaces the old one")
        print(f"FAIL: before {cached}, after {now}")
    path = os.path.join(cache, now[0])
    size = os.path.getsize(path)
    os.truncate(path, size // 2)
    compare("a cached file cut short", "sdcv", ours, ["-n", "-j"] + d + ["apple", "pomme"], env)
    if os.path.getsize(path) != size:
        failures.append("a cut cached file is built again")
        print(f"FAIL: the cached file is {os.path.getsize(path)} bytes, not {size}")

    # A raw lexitab file beside the .ifo is read as it is: no cache.
    subprocess.run([a.lexitab, "add", "-q", "--beside", data + "/fruit/fruit.ifo"], check=True, env=env)
    shutil.rmtree(top + "/cache")
    compare("a lexitab file beside the .ifo", "sdcv", ours, ["-n", "-j", "-u", "Fruit"] + d + ["apple", "aple"], env)
    if os.path.exists(cache):
        failures.append("the file beside the .ifo is read, not the cache")
        print("FAIL: lexitab-sdcv built the cache when a file lay beside the .ifo")

    random_rounds(ours, env, top + "/random", a.rounds)
    shutil.rmtree(top)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
