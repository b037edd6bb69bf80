# bash completion for lexitab(1): commands, options, files, the
# collection's names after define -d, and the words of define and match:
# those of the dictionaries on the command line, or else of the whole
# collection, beside the files.
#
# Commands and options are read from the program's own --help, so they
# follow the program; names from lexitab list; words come from
#   lexitab match --strategy prefix --limit N [--file DICTIONARY]... -- PREFIX

# How many words one completion asks the dictionaries for.
_LEXITAB_WORD_LIMIT=${_LEXITAB_WORD_LIMIT:-100}

_lexitab_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Commands:$/,/^$/{s/^  \([a-z][a-z-]*\) .*/\1/p}'
}

# The input formats build's --help lists, from the table the builder reads
# them with.
_lexitab_formats() {
  "$1" build --help 2>/dev/null | sed -n 's/^  \([a-z][a-z]*\)  .*/\1/p'
}

# The long and short options a command's --help lists.
_lexitab_options() {
  "$1" "$2" --help 2>/dev/null | grep -o -E '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | tr -d ' ,' | sort -u
}

# The names of the collection's dictionaries (building installed ones the
# first time, as any use of the collection does).
_lexitab_names() {
  "$1" list 2>/dev/null | sed -n '2,$s/ .*//p'
}

# Adds each line of standard input to COMPREPLY, quoted for the shell as
# the word being completed is: inside the quote it opens with ($1, ' or ",
# which readline closes after the one match), else with backslashes.
_lexitab_reply_lines() {
  local quote=${1-} line quoted
  while IFS= read -r line; do
    case $quote in
      \') quoted=${line//\'/\'\\\'\'} ;;
      \")
        quoted=${line//\\/\\\\}
        quoted=${quoted//\"/\\\"}
        quoted=${quoted//\$/\\\$}
        quoted=${quoted//\`/\\\`} ;;
      *) printf -v quoted '%q' "$line" ;;
    esac
    COMPREPLY+=("$quoted")
  done
}

_lexitab() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local program=${COMP_WORDS[0]}
  program=${program/#\~/$HOME}
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W "$(_lexitab_commands "$program") --help --version" -- "$cur")
    return 0
  fi
  local command=${COMP_WORDS[1]}

  # Values of options.
  case $command:$prev in
    match:--strategy | match:-s)
      mapfile -t COMPREPLY < <(compgen -W 'exact prefix fuzzy' -- "$cur")
      return 0 ;;
    match:--distance | match:-d)
      mapfile -t COMPREPLY < <(compgen -W '0 1 2' -- "$cur")
      return 0 ;;
    match:--limit | match:-l)
      return 0 ;;
    build:--format | build:-f)
      mapfile -t COMPREPLY < <(compgen -W "$(_lexitab_formats "$program")" -- "$cur")
      return 0 ;;
    build:--keys | build:--name | build:--description)
      return 0 ;;
    build:--markup)
      mapfile -t COMPREPLY < <(compgen -W 'render keep raw' -- "$cur")
      return 0 ;;
    define:--color | match:--color)
      mapfile -t COMPREPLY < <(compgen -W 'auto always never' -- "$cur")
      return 0 ;;
    define:--dictionary | define:-d | match:--dictionary)
      mapfile -t COMPREPLY < <(compgen -W "$(_lexitab_names "$program")" -- "$cur")
      return 0 ;;
    sdcv:--use-dict | sdcv:-u)
      return 0 ;;
    sdcv:--data-dir | sdcv:-2)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0 ;;
    build:--layout)
      mapfile -t COMPREPLY < <(compgen -W 'pages depth-first breadth-first' -- "$cur")
      return 0 ;;
  esac

  # Options, unless after "--".
  local i after_dashes=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && after_dashes=1
  done
  if [[ $cur == -* && $after_dashes == 0 ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_lexitab_options "$program" "$command")" -- "$cur")
    return 0
  fi

  # The words of define and match: of the dictionaries on the line, else of
  # the whole collection, with the files that begin so.
  if [[ $command == define || $command == match ]]; then
    local picks=() word
    for ((i = 2; i < COMP_CWORD; i++)); do
      word=${COMP_WORDS[i]}
      case $command:$word in
        *:--strategy | *:-s | match:--distance | match:-d | *:--limit | *:-l | *:--color) ((i++)) ;;
        define:--dictionary | define:-d | match:--dictionary) picks+=(--dictionary "${COMP_WORDS[i + 1]}"); ((i++)) ;;
        *:--file | *:-f) picks+=(--file "${COMP_WORDS[i + 1]/#\~/$HOME}"); ((i++)) ;;
        *:--all | *:-a) picks+=(--all) ;;
        *:-*) ;;
        *) [[ -f ${word/#\~/$HOME} ]] && picks+=(--file "${word/#\~/$HOME}") ;;
      esac
    done
    if [[ $cur != */* ]]; then
      # The word as typed so far, without the quote it opens with and the
      # backslashes that quote its characters (never evaluated): any outside
      # quotes, none inside single ones, and inside double ones those before
      # \, ", $ and `.
      local quote= prefix=$cur
      [[ $cur == [\'\"]* ]] && quote=${cur:0:1} prefix=${cur:1}
      case $quote in
        \') ;;
        \") prefix=$(printf '%s' "$prefix" | sed 's/\\\([\\"$`]\)/\1/g') ;;
        *) prefix=$(printf '%s' "$prefix" | sed 's/\\\(.\)/\1/g') ;;
      esac
      if ((${#picks[@]} > 0)); then
        _lexitab_reply_lines "$quote" < <("$program" match --strategy prefix --limit "$_LEXITAB_WORD_LIMIT" \
          "${picks[@]}" -- "$prefix" 2>/dev/null)
        ((${#COMPREPLY[@]} > 0)) && return 0
      elif [[ -n $prefix ]]; then
        _lexitab_reply_lines "$quote" < <("$program" match --strategy prefix --limit "$_LEXITAB_WORD_LIMIT" --all \
          -- "$prefix" 2>/dev/null; compgen -f -- "$cur")
        return 0
      fi
    fi
  fi

  # Files.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}

complete -F _lexitab lexitab
