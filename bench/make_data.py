#!/usr/bin/env python3
"""Writes a seeded synthetic dictionary as TSV: N unique headwords that look
like words of several languages (non-ASCII UTF-8 included), each with an
article of about 200 bytes. Same seed, same bytes.

    make_data.py N OUT.tsv [--seed S]
"""
import argparse
import random

ONSETS = ["", "b", "br", "c", "ch", "d", "dr", "f", "fl", "g", "gr", "h", "j", "k", "kl", "l", "m", "n",
          "p", "pl", "qu", "r", "s", "sch", "sk", "sp", "st", "t", "th", "tr", "v", "w", "z", "ñ", "ž", "ç"]
VOWELS = ["a", "e", "i", "o", "u", "y", "ae", "ai", "ea", "ie", "ou", "é", "è", "ü", "ö", "å", "ø", "í", "ã"]
CODAS = ["", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "rt", "ck", "ng", "x", "ß"]
GLOSS = ("a the of to and in that is was he for it with as his on be at by had not are but from or have an "
         "they which one you were her all she there would their we him been has when who will more no if out so "
         "said what up its about into than them can only other new some could time these two may then do first").split()


def word(rng):
    syllables = rng.choices([1, 2, 3, 4, 5], weights=[10, 35, 30, 18, 7])[0]
    w = "".join(rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS) for _ in range(syllables))
    r = rng.random()
    if r < 0.08:
        w = w.capitalize()
    elif r < 0.12:
        w = w + " " + "".join(rng.choice(ONSETS) + rng.choice(VOWELS) for _ in range(2))
    elif r < 0.14:
        w = w + "-" + rng.choice(VOWELS) + rng.choice(CODAS)
    return w


def article(rng, head):
    words = []
    length = len(head) + 2
    target = int(rng.gauss(200, 40))
    while length < target:
        g = rng.choice(GLOSS)
        words.append(g)
        length += len(g) + 1
    text = head + " /" + head.lower()[:6] + "/\\n" + " ".join(words)
    if rng.random() < 0.3:
        text += "\\n\\tsee also: " + word(rng)
    return text


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("count", type=int)
    p.add_argument("out")
    p.add_argument("--seed", type=int, default=20261208)
    args = p.parse_args()
    rng = random.Random(args.seed)
    seen = set()
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        while len(seen) < args.count:
            head = word(rng)
            if head in seen:
                head = head + str(rng.randrange(10, 99))
                if head in seen:
                    continue
            seen.add(head)
            out.write(head + "\t" + article(rng, head) + "\n")


if __name__ == "__main__":
    main()
