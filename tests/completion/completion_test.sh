#!/usr/bin/env bash
# The bash completion of lexitab, run in bash as a shell runs it: for a
# command line and the word under the cursor, the words it offers.
#   completion_test.sh LEXITAB COMPLETION_SCRIPT
set -u
lexitab=$(realpath "$1")
script=$(realpath "$2")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'apple\tA fruit.\nApple\tA company.\napricot\tAnother.\nbanana\tLong.\nice cream\tCold.\n' >"$dir/words.tsv"
printf 'hacker\tOne.\nhacker ethic\tShares.\nit'"'"'s\tIt is.\nsay "hi"\tGreets.\n' >>"$dir/words.tsv"
"$lexitab" build -q --keys exact -o "$dir/words.lexitab" "$dir/words.tsv" || exit 1
printf 'apex\tThe top.\n' >"$dir/more.tsv"
"$lexitab" build -q -o "$dir/more.lexitab" "$dir/more.tsv" || exit 1
# The collection: one dictionary of its own, and nothing installed.
mkdir "$dir/collection"
printf 'worm\tCrawls.\nwordy\tLong.\n' >"$dir/coll.tsv"
"$lexitab" build -q -o "$dir/collection/coll.lexitab" "$dir/coll.tsv" || exit 1
export LEXITAB_PATH=$dir/collection LEXITAB_SOURCE_PATH=$dir/none XDG_CACHE_HOME=$dir/cache
# shellcheck source=/dev/null
source "$script" || exit 1
cd "$dir" || exit 1

# Splits a command line into COMP_WORDS as bash does for a completion: at
# blanks outside quotes and not after a backslash, the quotes and
# backslashes kept in the words; the last word is the one under the cursor
# ("" after a blank), its quote maybe still open.
split_line() {
  local line=$1 word= quote= c i escaped=0
  COMP_WORDS=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if ((escaped)); then
      word+=$c escaped=0
    elif [[ -n $quote ]]; then
      word+=$c
      if [[ $c == "$quote" ]]; then
        quote=
      elif [[ $c == \\ && $quote == \" ]]; then
        escaped=1
      fi
    elif [[ $c == ' ' ]]; then
      [[ -n $word ]] && COMP_WORDS+=("$word")
      word=
    else
      word+=$c
      [[ $c == \\ ]] && escaped=1
      [[ $c == [\'\"] ]] && quote=$c
    fi
  done
  COMP_WORDS+=("$word")
}

failures=0
# expect "WORDS OF THE LINE" "WHAT IS OFFERED, one per line joined by |"
# The last word of the line is the one completed ("" for a new word).
expect() {
  local line=$1 wanted=$2
  split_line "$line"
  COMP_WORDS[0]=$lexitab
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _lexitab lexitab "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd '|' -)
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: '$line': wanted '$wanted', got '$got'"
    failures=$((failures + 1))
  fi
}

expect "lexitab de" "define"
expect "lexitab ma" "match"
expect "lexitab st" "stats"
expect "lexitab --v" "--version"
expect "lexitab define --" "--all|--color|--dictionary|--file|--help|--json"
expect "lexitab match --color " "always|auto|never"
expect "lexitab li" "list"
expect "lexitab add --b" "--beside"
expect "lexitab sdcv --use" "--use-dict"
expect "lexitab define -d " "coll"
expect "lexitab match --dictionary c" "coll"
expect "lexitab match --s" "--strategy"
expect "lexitab match --strategy f" "fuzzy"
expect "lexitab match -d " "0|1|2"
expect "lexitab check --st" "--strict"
expect "lexitab build --format " "dictd|dsl|mdict|pyglossary|stardict|tsv|xdxf"
expect "lexitab build -f s" "stardict"
expect "lexitab build --markup " "keep|raw|render"
expect "lexitab define wor" "words.lexitab|words.tsv|wordy|worm"
expect "lexitab define -d coll wo" "wordy|worm"
expect "lexitab match -s prefix --dictionary coll -f words.lexitab w" "wordy|worm"
expect "lexitab define -f words.lexitab ap" "apple|apricot"
expect "lexitab define words.lexitab ap" "apple|apricot"
expect "lexitab define words.lexitab A" "Apple"
expect "lexitab match --strategy fuzzy words.lexitab ic" "ice\\ cream"
expect "lexitab define words.lexitab more.lexitab ap" "apex|apple|apricot"
expect "lexitab define --json words.lexitab ba" "banana"
expect "lexitab define words.lexitab zz" ""
expect "lexitab define words.lexitab ./mo" "./more.lexitab|./more.tsv"
expect "lexitab dump mo" "more.lexitab|more.tsv"
# Keys with blanks and quotes: inside the quote the word opens (readline
# closes it after the one match), with no backslash but where double quotes
# need one; outside quotes with backslashes.
expect "lexitab define words.lexitab \"hacker e" "hacker ethic"
expect "lexitab define words.lexitab 'hacker e" "hacker ethic"
expect "lexitab define words.lexitab hacker\\ e" "hacker\\ ethic"
expect "lexitab define words.lexitab hacker e" ""
expect "lexitab define -f words.lexitab \"ice" "ice cream"
expect "lexitab define words.lexitab \"it" "it's"
expect "lexitab define words.lexitab 'it" "it'\\''s"
expect "lexitab define words.lexitab it" "it\\'s"
expect "lexitab define words.lexitab \"say" "say \\\"hi\\\""
expect "lexitab define words.lexitab 'say" "say \"hi\""
expect "lexitab define words.lexitab say" "say\\ \\\"hi\\\""
expect "lexitab define words.lexitab \"hacker\\\" e" ""

if ((failures > 0)); then
  echo "$failures completions wrong"
  exit 1
fi
echo "every completion as expected"
