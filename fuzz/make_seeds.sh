#!/usr/bin/env bash
# Makes the seed corpora from small dictionaries built by lexitab build:
#   fuzz/make_seeds.sh path/to/lexitab
# The seeds are kept in the repository; run this again when the format's
# builder changes.
set -euo pipefail
lexitab=${1:?usage: make_seeds.sh LEXITAB}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'apple\tA round fruit.\napp\tShort for application.\napply\tTo put\\nto use.\nbanana\tYellow.\n\tThe root.\n' >"$work/fruit.tsv"
printf 'a\t1\nab\t2\nabc\t3\nabd\t4\nb\t\nca\xc3\xa9\tnon-ASCII\n' >"$work/chain.tsv"
printf 'x\tonly one\n' >"$work/one.tsv"
for name in fruit chain one; do
  "$lexitab" build -q -o "$work/$name.lexitab" "$work/$name.tsv"
done
"$lexitab" build -q -o "$work/sample.lexitab" "$here/../data/sample.tsv"
# With the match strategies' key list after the entry table (header version 3).
for name in fruit chain; do
  "$lexitab" build -q --key-list -o "$work/$name-key-list.lexitab" "$work/$name.tsv"
done
"$lexitab" build -q --key-list -o "$work/sample-key-list.lexitab" "$here/../data/sample.tsv"

for target in check dump lookup find_child library key_list; do
  rm -rf "$here/corpus/$target"
  mkdir -p "$here/corpus/$target"
done
# As earlier builds wrote them: no description in the header (bytes 8-9
# and 16-1023 zero), the entry table left behind unknown.
undescribed() {
  { head -c 8 "$1"; head -c 2 /dev/zero; tail -c +11 "$1" | head -c 6; head -c 1008 /dev/zero; tail -c +1025 "$1"; }
}
undescribed "$work/fruit.lexitab" >"$work/fruit-undescribed.lexitab"
for name in fruit chain one sample fruit-undescribed fruit-key-list; do
  cp "$work/$name.lexitab" "$here/corpus/check/$name"
  cp "$work/$name.lexitab" "$here/corpus/dump/$name"
done
# key_list: the key list region alone, where info says it lies.
for name in fruit chain sample; do
  read -r at length < <("$lexitab" info "$work/$name-key-list.lexitab" | sed -n 's/^key list: offset \([0-9]*\), \([0-9]*\) bytes.*/\1 \2/p')
  tail -c +$((at + 1)) "$work/$name-key-list.lexitab" | head -c "$length" >"$here/corpus/key_list/$name"
done
# lookup and library: a key length byte, the key, then the file.
seed_lookup() {
  local name=$1 key=$2
  { printf "\\x$(printf %02x ${#key})"; printf '%s' "$key"; cat "$work/$name.lexitab"; } >"$here/corpus/lookup/$name-${key:-empty}"
  cp "$here/corpus/lookup/$name-${key:-empty}" "$here/corpus/library/$name-${key:-empty}"
}
seed_lookup fruit apple
seed_lookup fruit ap
seed_lookup fruit applesauce
seed_lookup fruit ''
seed_lookup chain abd
seed_lookup sample cafe
# find_child: a child count, a rest length, the rest, then the label area.
printf '\x02\x03abcab\0abcd\0' >"$here/corpus/find_child/first-used-up"
printf '\x02\x01x\0x\0' >"$here/corpus/find_child/empty-label"
printf '\x03\x02cda\0' >"$here/corpus/find_child/missing-labels"
printf '\x01\x04abcdabc' >"$here/corpus/find_child/unterminated"
# mdict: MDict files of every layout, from the tests' writer.
rm -rf "$here/corpus/mdict"
mkdir -p "$here/corpus/mdict"
g++ -std=c++20 -O1 -DTEST_WITH_ZLIB -DTEST_WITH_LZO -I"$here/../tests/support" -I"$here/../src" -o "$work/mdict_seeds" \
  "$here/mdict_seeds.cc" "$here/../tests/support/mdict_files.cc" "$here/../src/inputs/mdict_block.cc" \
  "$here/../src/inputs/ripemd128.cc" -lz -llzo2
"$work/mdict_seeds" "$here/corpus/mdict"
ls -R "$here/corpus" | head -40
