#!/usr/bin/env python3
"""Words as a book prints them, on Debian's own dictionaries.

Each dictionary is built with --language, then words are looked up as a
reader meets them: inflected forms through the plain lookup (a stored key
found whole), a form define finds by stemming, fuzzy matches with a swap,
a miss that suggests, and an article given once. A dictionary, Hunspell
dictionary or word list that is not installed skips its rows; nothing
installed at all exits 77.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

# (dictionary, language, Hunspell dictionary and word list it needs)
DICTIONARIES = {
    "freedict-eng-fra": ("/usr/share/dictd/freedict-eng-fra.index", "en", ["en_US"]),
    "gcide": ("/usr/share/dictd/gcide.index", "en", ["en_US"]),
    "littre": ("/usr/share/stardict/dic/XMLittre.ifo", "fr", ["fr"]),
    "deu-eng": ("/usr/share/dictd/freedict-deu-eng.index", "de", ["de_DE"]),
}

# (dictionary, word, what the article begins with): the lookup must match
# the whole word, as a key of its own.
LOOKUPS = [
    ("freedict-eng-fra", "went", b"go "),
    ("freedict-eng-fra", "mice", b"mouse "),
    ("freedict-eng-fra", "bought", b"buy "),
    ("gcide", "apples", b"Apple \\Ap\"ple\\"),
    ("littre", "chevaux", b"(che-val)"),
    ("littre", "chantait", b"(chan-t\xc3\xa9)"),
    ("deu-eng", "h\u00e4usern", b"Haus "),
    ("deu-eng", "kaufte", None),  # kaufen, the verb, among its entries
]


def run(command, env=None):
    return subprocess.run(command, capture_output=True, env=env)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--lexitab", required=True)
    p.add_argument("--lookup", required=True)
    p.add_argument("--cache", required=True, help="where the languages' forms are kept between runs")
    args = p.parse_args()
    env = dict(os.environ, XDG_CACHE_HOME=args.cache)

    def installed(name):
        source, _, hunspell = DICTIONARIES[name]
        return os.path.exists(source) and all(os.path.exists("/usr/share/hunspell/%s.dic" % h) for h in hunspell)

    available = [n for n in DICTIONARIES if installed(n)]
    if not available:
        print("none of the dictionaries and Hunspell dictionaries is installed; skipped")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        built = {}
        for name in available:
            source, language, _ = DICTIONARIES[name]
            path = os.path.join(tmp, name + ".lexitab")
            r = run([args.lexitab, "build", "-o", path, "--language", language, source], env)
            if r.returncode != 0:
                failures.append("%s: build failed: %s" % (name, r.stderr.decode(errors="replace")))
                continue
            plain = os.path.join(tmp, name + "-plain.lexitab")
            run([args.lexitab, "build", "-q", "-o", plain, "--language", "none", source], env)
            print("%s (%s): %s; %d bytes, %d without forms" % (
                name, language, r.stderr.decode(errors="replace").strip().splitlines()[-1],
                os.path.getsize(path), os.path.getsize(plain)))
            built[name] = path

        for name, word, begins in LOOKUPS:
            if name not in built:
                continue
            r = run([args.lookup, built[name], word.encode()])
            out = r.stdout
            whole = b"Found %d chars match" % len(word.encode())
            at = out.find(b"Article is:\n")
            article = out[at + 12:] if at >= 0 else b""
            if whole not in out or (begins is not None and not article.startswith(begins)):
                failures.append("lookup %s %s: %r" % (name, word, out[:300]))
            else:
                print("lookup %s %s: %s" % (name, word, article.split(b"\n")[0].decode(errors="replace")))

        if "deu-eng" in built:
            # 'Häusern' as a sentence starts it: no key is written so, the
            # folded form is.
            r = run([args.lexitab, "define", built["deu-eng"], "H\u00e4usern"], env)
            if r.returncode != 0 or b"Haus" not in r.stdout:
                failures.append("define deu-eng H\u00e4usern: %r %r" % (r.stdout[:200], r.stderr[:200]))
        if "gcide" in built:
            r = run([args.lexitab, "match", "-s", "fuzzy", "-d", "1", built["gcide"], "recieve"], env)
            if r.stdout.split().count(b"receive") != 1:
                failures.append("match gcide recieve: %r" % r.stdout)
            r = run([args.lexitab, "define", "--json", built["gcide"], "set"], env)
            articles = [json.loads(line)["article"] for line in r.stdout.splitlines()]
            if r.returncode != 0 or len(articles) != len(set(articles)):
                failures.append("define gcide set: %d articles, %d distinct" % (len(articles), len(set(articles))))
            r = run([args.lexitab, "define", built["gcide"], "recieve"], env)
            if r.returncode != 1 or r.stdout != b"" or b"receive" not in r.stderr:
                failures.append("define gcide recieve offers no suggestion: %r" % r.stderr[:300])
        if "littre" in built:
            r = run([args.lexitab, "match", "-s", "fuzzy", "-d", "1", built["littre"], "maisno"], env)
            if r.stdout.lower().split().count(b"maison") != 1:
                failures.append("match littre maisno: %r" % r.stdout)

    for f in failures:
        print("FAIL " + f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
