// Regular expressions over a key list, each bounded in what one query
// costs: `re` (POSIX extended) through RE2, whose matching is linear in
// the key; `regexp` (POSIX basic, back-references included) through the C
// library's regexec, whose matching with back-references is not bounded
// by anything (one 64-byte key took 30 s), so it runs in a child process
// given a fixed time, and what it found by then is the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "dictfile/key_list.h"

// Whether this build matches `re` patterns (RE2 is optional).
bool re_available();

// The pattern language RE2 is asked to compile: POSIX syntax, case
// ignored, at most this much memory for its automata.
constexpr std::int64_t RE_MEMORY_MAX = 8 << 20;

// The time one re or regexp query may take: RE2 is linear in the keys,
// but a pattern whose automaton passes RE_MEMORY_MAX is matched by its
// slower NFA, at a cost that grows with the pattern too.
constexpr int REGEXP_TIME_MS = 250;

// Calls `take` with each key `keys` reads, in order, that the POSIX
// extended regular expression `pattern` matches somewhere, case ignored,
// until `take` returns false, `time_ms` have gone (*cut_short then says
// so) or a read fails (keys.failed() or keys.unsound() then says so).
// False when the pattern does not compile (or this build has no RE2), with
// nothing taken.
bool scan_re(KeyListReader& keys, std::string_view pattern, int time_ms,
             const std::function<bool(const KeyListRow&)>& take, bool* cut_short);

// As scan_re for a POSIX basic regular expression (the C library's
// regcomp and regexec, case ignored), at most `max_found` keys, in a child
// process stopped after `time_ms`: *cut_short then says so, and the keys
// it had found are given, read again by number in the parent.
bool scan_regexp(KeyListReader& keys, std::string_view pattern, std::size_t max_found, int time_ms,
                 const std::function<bool(const KeyListRow&)>& take, bool* cut_short);
