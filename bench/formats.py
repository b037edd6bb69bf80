#!/usr/bin/env python3
"""lexitab build against pyglossary on the same DSL, XDXF and Lingoes files.

  bench/formats.py LEXITAB WORK ENTRIES RUNS

Writes a DSL (UTF-16LE), an XDXF and a Lingoes .ldf file of ENTRIES
entries each, then times, in one run and alternating, `lexitab build` of
each and pyglossary's conversion of the same file to its tab format, RUNS
times each, and prints a Markdown table of the medians. Every build's
entries are counted against the file's: a build that reads less fails.
"""
import random
import statistics
import subprocess
import sys
import time

lexitab, work, entries, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(7)
letters = "abcdefghijklmnopqrstuvwxyz"


def word(i):
    return "".join(rng.choice(letters) for _ in range(rng.randint(3, 9))) + str(i)


words = [word(i) for i in range(entries)]
senses = [" ".join(word(j) for j in range(rng.randint(4, 12))) for _ in range(entries)]

dsl = ['#NAME "Bench"\n#INDEX_LANGUAGE "English"\n#CONTENTS_LANGUAGE "German"\n\n']
for w, s in zip(words, senses):
    dsl.append(f"{w}\n\t[m1][b]1.[/b] [trn]{s}[/trn][/m]\n\t[m2][ex][i]an example of {w}[/i][/ex][/m]\n"
               f"\t[m1][p]n[/p] [com]{s[:20]}[/com][/m]\n")
with open(f"{work}/bench.dsl", "wb") as f:
    f.write(b"\xff\xfe" + "".join(dsl).encode("utf-16-le"))

xdxf = ['<?xml version="1.0" encoding="UTF-8"?>\n<xdxf lang_from="ENG" lang_to="DEU" format="visual">\n'
        "<full_name>Bench</full_name><description>Words.</description>\n"]
for w, s in zip(words, senses):
    xdxf.append(f"<ar><k>{w}</k>\n<b>1.</b> {s} &amp; <i>an example of {w}</i>, see <kref>{words[0]}</kref></ar>\n")
xdxf.append("</xdxf>\n")
with open(f"{work}/bench.xdxf", "w") as f:
    f.write("".join(xdxf))

with open(f"{work}/bench.txt", "w") as f:
    for w, s in zip(words, senses):
        f.write(f"{w}\t<b>1.</b> {s}<br>an example of {w}\n")
subprocess.run(["pyglossary", f"{work}/bench.txt", f"{work}/bench.ldf", "--read-format=Tabfile",
                "--write-format=LingoesLDF", "--no-progress-bar", "-v1"], check=True)


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


print()
print(f"Building from other formats ({entries} entries each): lexitab build against pyglossary's "
      f"conversion of the same file to its tab format, alternating in one run, medians of {runs}")
print()
print("| input | lexitab build s | pyglossary to TSV s | build × pyglossary |")
print("|---|---|---|---|")
for name in ("bench.dsl", "bench.xdxf", "bench.ldf"):
    path = f"{work}/{name}"
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(timed([lexitab, "build", "-q", "-o", f"{work}/formats.lexitab", path]))
        theirs.append(timed(["pyglossary", path, f"{work}/formats.txt", "--write-format=Tabfile",
                             "--no-progress-bar", "-v1"]))
    dump = subprocess.run([lexitab, "dump", f"{work}/formats.lexitab"], check=True, capture_output=True).stdout
    if dump.count(b"\n") != entries:
        sys.exit(f"{name}: {dump.count(bytes([10]))} entries built, {entries} written")
    a, b = statistics.median(ours), statistics.median(theirs)
    print(f"| {name.split('.')[1]} | {a:.3f} | {b:.3f} | {a / b:.3f} |")
