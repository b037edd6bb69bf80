#!/usr/bin/env python3
"""The MDict part of the benchmark: which words to look up, and the answers
lookup must agree with pyglossary on before anything is timed.

    mdict.py pick WORDS.txt                      first middle last redirect missing: headwords
                                                 of pyglossary's tab output, a redirect (an
                                                 alternate), a word it lacks
    mdict.py check LOOKUP DICT WORDS.txt WORD... lookup's article must hold pyglossary's text
                                                 of the word's entry (tags made spaces,
                                                 references decoded, white space squeezed);
                                                 a word pyglossary lacks, lookup must not find
"""
import html
import re
import subprocess
import sys

MISSING = "zzzz-not-a-word"


def unescaped(field):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), field)


def read_tab(path):
    """pyglossary's tab format: word|alternate|...<TAB>definition; ## lines describe the glossary."""
    words, texts, entry_of = [], {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("##"):
                continue
            names, definition = line.split("\t", 1)
            head, *alternates = names.split("|")
            words.append(head)
            texts[head] = unescaped(definition)
            entry_of[head] = head
            for a in alternates:
                entry_of.setdefault(a, head)
    return words, texts, entry_of


def squeezed(text):
    return re.sub(r"\s+", " ", text).strip()


def plain(markup):
    return squeezed(html.unescape(re.sub(r"<[^>]*>", " ", markup)))


def pick(path):
    words, _, entry_of = read_tab(path)
    redirects = [w for w, head in entry_of.items() if w != head]
    chosen = [words[0], words[len(words) // 2], words[-1], redirects[len(redirects) // 2], MISSING]
    sys.stdout.write("\n".join(chosen) + "\n")


def check(lookup, dict_path, path, chosen):
    _, texts, entry_of = read_tab(path)
    bad = 0
    for word in chosen:
        out = subprocess.run([lookup, dict_path, word], capture_output=True).stdout.decode("utf-8")
        whole = ("Found %d chars match" % len(word.encode())) in out and "Article is:\n" in out
        article = out.split("Article is:\n", 1)[1] if whole else None
        if word in entry_of:
            ok = article is not None and plain(texts[entry_of[word]]) in squeezed(article)
        else:
            ok = article is None
        if not ok:
            bad += 1
            print("MISMATCH %r: pyglossary %r, lookup %r" % (word, texts.get(entry_of.get(word), "")[:200], out[:200]),
                  file=sys.stderr)
    print("MDict answers checked: %d words, lookup against pyglossary, %d mismatches" % (len(chosen), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    verb = sys.argv[1] if len(sys.argv) > 1 else ""
    if verb == "pick":
        pick(sys.argv[2])
    elif verb == "check":
        sys.exit(check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
    else:
        sys.exit(__doc__)
