#!/usr/bin/env bash
# The DICT server benchmark: lexitab serve against dictd on Debian's
# dict-freedict-eng-fra and dict-jargon, then lexitab serve's memory on
# dict-gcide too. Prints tables for the README (a few minutes).
#
#   bench/serve_bench.sh [serve_bench.py options, e.g. --seconds 5 --runs 5]
#
# Needs: apt-get install dictd dict-freedict-eng-fra dict-jargon dict-gcide
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
work=build/bench-serve
mkdir -p "$work"
cmake --workflow --preset release >/dev/null
g++ -std=c++20 -O2 -pthread -o "$work/dict_bench" bench/dict_bench.cc
gcc -std=c99 -O2 -o "$work/dict_floor" bench/dict_floor.c
exec python3 bench/serve_bench.py --lexitab build/release/bin/lexitab --dict-bench "$work/dict_bench" \
  --floor "$work/dict_floor" \
  --index /usr/share/dictd/freedict-eng-fra.index --index /usr/share/dictd/jargon.index \
  --memory-index /usr/share/dictd/gcide.index "$@"
