#!/usr/bin/env python3
"""lexitab on a terminal, driven through a pseudo-terminal as a user types:
the prompt of its interactive mode (an answer, the history after a restart,
Tab completion, Ctrl-C and Ctrl-D), the pager (only on a terminal, only
for an answer taller than the window), colour (--color, NO_COLOR, --json),
and words read one a line from a script.

    interactive_test.py --lexitab LEXITAB [--line-editing ON|OFF]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_session import Session  # noqa: E402

LONG_LINES = 40
WORDS = (
    "hacker\tOne who enjoys exploring.\n"
    "hacker ethic\tThe belief that sharing is good.\n"
    "hackish\tLike a hack.\n"
    "apple\tA fruit.\n"
    "long\t" + "\\n".join("line %d of a long article" % i for i in range(1, LONG_LINES + 1)) + "\n"
)
MORE = "apple\tAnother apple.\napricot\tA stone fruit.\n"
SGR = b"\x1b["

failures = []


def check(condition, what, detail=b""):
    if not condition:
        failures.append(what)
        print("FAIL: %s%s" % (what, (": %r" % detail[-600:]) if detail else ""))


class Fixture:
    def __init__(self, lexitab, dir):
        self.lexitab = lexitab
        self.dir = dir
        for name, text in (("w", WORDS), ("w2", MORE)):
            with open(os.path.join(dir, name + ".tsv"), "w") as f:
                f.write(text)
            subprocess.run([lexitab, "build", "-q", "-o", self.path(name), os.path.join(dir, name + ".tsv")],
                           check=True)
        # A pager that says it ran and keeps what it was given.
        self.pager = os.path.join(dir, "pager")
        with open(self.pager, "w") as f:
            f.write('#!/bin/sh\necho ran >>"%s/pager.log"\ncat >"%s/paged"\n' % (dir, dir))
        os.chmod(self.pager, 0o755)
        self.none = os.path.join(dir, "none")

    def path(self, name):
        return os.path.join(self.dir, name + ".lexitab")

    def env(self, **changes):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(self.dir, "home"),
            "TERM": "xterm",
            "LC_ALL": "C.UTF-8",
            "PAGER": self.pager,
            "XDG_STATE_HOME": os.path.join(self.dir, "state"),
            # Never the collection of the user who runs the tests.
            "LEXITAB_PATH": self.none,
            "LEXITAB_SOURCE_PATH": self.none,
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
        }
        # A sanitizer build's settings (the leaks that are not lexitab's own).
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for key, value in changes.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def pager_runs(self):
        try:
            with open(os.path.join(self.dir, "pager.log")) as f:
                return len(f.read().splitlines())
        except FileNotFoundError:
            return 0

    def paged(self):
        try:
            with open(os.path.join(self.dir, "paged"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def session(self, args, rows=24, columns=80, stdout_pipe=False, **env):
        return Session([self.lexitab] + args, self.env(**env), rows, columns, stdout_pipe)

    def piped(self, args, stdin=b"", **env):
        return subprocess.run([self.lexitab] + args, input=stdin, capture_output=True, env=self.env(**env),
                              timeout=30)


def screen(data):
    return data.replace(b"\r\n", b"\n")


# ---- the prompt ------------------------------------------------------------

def test_prompt(fx, line_editing):
    # A word answered, then the next prompt; Ctrl-D ends with status 0.
    s = fx.session(["define", fx.path("w")])
    check(s.expect(rb"lexitab> ") is not None, "prompt: the prompt is shown", s.output)
    s.send(b"hacker\r")
    check(s.expect(rb"One who enjoys exploring\.\r\n") is not None, "prompt: a word is answered", s.output)
    check(s.expect(rb"lexitab> ") is not None, "prompt: the prompt comes back", s.output)
    # Ctrl-C abandons the line typed so far; the next line is a word of its own.
    s.send(b"zzz")
    s.expect(rb"zzz")
    s.send(b"\x03")
    check(s.expect(rb"lexitab> ") is not None, "prompt: Ctrl-C gives a new prompt", s.output)
    s.send(b"apple\r")
    check(s.expect(rb"A fruit\.") is not None, "prompt: the line after Ctrl-C is answered alone", s.output)
    check(b"zzz" not in s.output, "prompt: the abandoned line is forgotten", s.output)
    s.expect(rb"lexitab> ")
    s.send(b"\x04")
    status = s.finish()
    check(status == 0, "prompt: Ctrl-D ends with status 0 (got %r)" % status, s.output)
    # lexitab alone prompts too, over the collection.
    os.makedirs(os.path.join(fx.dir, "coll"), exist_ok=True)
    os.replace(fx.path("w2"), os.path.join(fx.dir, "coll", "w2.lexitab"))
    try:
        s = fx.session([], LEXITAB_PATH=os.path.join(fx.dir, "coll"))
        s.send(b"apricot\r")
        check(s.expect(rb"A stone fruit\.") is not None, "prompt: lexitab alone answers from the collection",
              s.output)
        s.expect(rb"lexitab> ")
        s.send(b"\x04")
        check(s.finish() == 0, "prompt: lexitab alone ends with status 0", s.output)
    finally:
        os.replace(os.path.join(fx.dir, "coll", "w2.lexitab"), fx.path("w2"))


def test_history(fx, line_editing):
    if not line_editing:
        print("skipped: history (a plain prompt keeps none)")
        return
    # Where the history goes: $XDG_STATE_HOME/lexitab, else ~/.local/state/lexitab, folders made.
    cases = [
        ({"XDG_STATE_HOME": os.path.join(fx.dir, "xdg")}, os.path.join(fx.dir, "xdg", "lexitab", "history")),
        ({"XDG_STATE_HOME": None}, os.path.join(fx.dir, "home", ".local", "state", "lexitab", "history")),
    ]
    for env, where in cases:
        s = fx.session(["define", fx.path("w")], **env)
        s.expect(rb"lexitab> ")
        s.send(b"apple\r")
        s.expect(rb"lexitab> ")
        s.send(b"hacker\r")
        s.expect(rb"lexitab> ")
        s.send(b"\x04")
        s.finish()
        check(os.path.isfile(where), "history: written to %s" % where)
        # After a restart, Up-arrow twice recalls the word before last.
        s = fx.session(["define", fx.path("w")], **env)
        s.expect(rb"lexitab> ")
        s.send(b"\x1b[A")
        s.expect(rb"hacker")
        s.send(b"\x1b[A\r")
        check(s.expect(rb"A fruit\.") is not None, "history: Up-arrow recalls a word of the last session (%s)"
              % where, s.output)
        s.expect(rb"lexitab> ")
        s.send(b"\x04")
        s.finish()
    # A history that cannot be written is a warning; the words are still answered.
    blocker = os.path.join(fx.dir, "a-file")
    open(blocker, "w").close()
    s = fx.session(["define", fx.path("w")], XDG_STATE_HOME=blocker)
    s.send(b"apple\r")
    check(s.expect(rb"cannot write the history") is not None, "history: an unwritable one is a warning",
          s.output)
    check(s.expect(rb"A fruit\.") is not None, "history: unwritable, the word is still answered", s.output)
    s.expect(rb"lexitab> ")
    s.send(b"\x04")
    status = s.finish()
    check(status == 0, "history: unwritable, the status is still 0 (got %r)" % status, s.output)


def test_completion(fx, line_editing):
    if not line_editing:
        print("skipped: completion (a plain prompt has none)")
        return
    s = fx.session(["define", fx.path("w"), fx.path("w2")])
    s.expect(rb"lexitab> ")
    # The one key that begins so, spaces and all.
    s.send(b"hacker e\t\r")
    check(s.expect(rb"The belief that sharing is good\.") is not None, "completion: 'hacker e' to 'hacker ethic'",
          s.output)
    s.expect(rb"lexitab> ")
    # What several keys begin with; Tab again lists them, each once across
    # the two dictionaries.
    s.send(b"ap\t")
    s.send(b"\t")
    listing = s.expect(rb"\r\n(apple +apricot)\r\n")
    check(listing is not None, "completion: a second Tab lists the keys of both dictionaries once", s.output)
    s.send(b"r\t\r")
    check(s.expect(rb"A stone fruit\.") is not None, "completion: 'apr' to 'apricot'", s.output)
    s.expect(rb"lexitab> ")
    # In any case, as match --strategy prefix finds keys.
    s.send(b"HACKI\t\r")
    check(s.expect(rb"Like a hack\.") is not None, "completion: 'HACKI' to 'hackish'", s.output)
    s.expect(rb"lexitab> ")
    s.send(b"\x04")
    check(s.finish() == 0, "completion: status 0", s.output)


# ---- the pager -------------------------------------------------------------

def test_pager(fx, line_editing):
    # name, arguments, rows of the window, standard output a pipe, PAGER, pager runs, text shown directly
    long_line = b"line %d of a long article" % LONG_LINES
    cases = [
        ("a tall answer on a terminal", ["define", fx.path("w"), "long"], 24, False, fx.pager, True, None),
        ("a short answer on a terminal", ["define", fx.path("w"), "apple"], 24, False, fx.pager, False, b"A fruit."),
        ("an answer of exactly the window less one", ["define", fx.path("w"), "long"], LONG_LINES + 2, False,
         fx.pager, False, long_line),
        ("an answer one line taller", ["define", fx.path("w"), "long"], LONG_LINES + 1, False, fx.pager, True, None),
        ("wrapped lines count", ["define", fx.path("w"), "long"], LONG_LINES + 2, False, fx.pager, True, None, 20),
        ("a tall answer to a pipe", ["define", fx.path("w"), "long"], 24, True, fx.pager, False, long_line),
        ("PAGER empty", ["define", fx.path("w"), "long"], 24, False, "", False, long_line),
        ("PAGER cat", ["define", fx.path("w"), "long"], 24, False, "cat", False, long_line),
        ("a pager that cannot start", ["define", fx.path("w"), "long"], 24, False, "/nonexistent/pager", False,
         long_line),
        ("a tall list of keys", ["match", "-s", "prefix", fx.path("w"), ""], 4, False, fx.pager, True, None),
    ]
    for case in cases:
        name, args, rows, to_pipe, pager, pages, shown = case[:7]
        columns = case[7] if len(case) > 7 else 80
        before = fx.pager_runs()
        s = fx.session(args, rows=rows, columns=columns, stdout_pipe=to_pipe, PAGER=pager)
        status = s.finish()
        ran = fx.pager_runs() > before
        check(status == 0, "pager, %s: status 0 (got %r)" % (name, status), s.output)
        check(ran == pages, "pager, %s: the pager %s" % (name, "runs" if pages else "does not run"), s.output)
        if pages:
            check(b"long" in fx.paged(), "pager, %s: the pager is given the answer" % name, fx.paged())
        if shown is not None:
            check(shown in (s.piped if to_pipe else s.output), "pager, %s: the answer is written directly" % name,
                  s.piped if to_pipe else s.output)
    # At the prompt each answer is its own: the tall one paged, the short one not.
    before = fx.pager_runs()
    s = fx.session(["define", fx.path("w")], rows=10)
    s.expect(rb"lexitab> ")
    s.send(b"long\r")
    s.expect(rb"lexitab> ")
    check(fx.pager_runs() == before + 1, "pager at the prompt: a tall answer is paged", s.output)
    s.send(b"apple\r")
    check(s.expect(rb"A fruit\.") is not None, "pager at the prompt: a short answer is shown", s.output)
    s.expect(rb"lexitab> ")
    check(fx.pager_runs() == before + 1, "pager at the prompt: a short answer is not paged")
    s.send(b"\x04")
    s.finish()


# ---- colour ----------------------------------------------------------------

def test_color(fx, line_editing):
    # command, --color, on a terminal, NO_COLOR, coloured
    cases = [
        ("define", None, True, None, True),
        ("define", None, True, "1", False),
        ("define", None, True, "", True),  # an empty NO_COLOR is no request
        ("define", None, False, None, False),
        ("define", "auto", True, None, True),
        ("define", "auto", False, None, False),
        ("define", "always", False, None, True),
        ("define", "always", True, "1", True),  # asked for by name, it beats NO_COLOR
        ("define", "always", False, "1", True),
        ("define", "never", True, None, False),
        ("define", "never", False, None, False),
        ("define --json", "always", True, None, False),
        ("define --json", None, True, None, False),
        ("match", None, True, None, True),
        ("match", "always", False, None, True),
        ("match", "never", True, None, False),
        ("match --json", "always", False, None, False),
    ]
    for command, when, terminal, no_color, coloured in cases:
        args = command.split() + ([] if when is None else ["--color=" + when]) + [fx.path("w"), "apple"]
        label = "colour, %s --color=%s %s NO_COLOR=%r" % (command, when, "terminal" if terminal else "pipe", no_color)
        if terminal:
            s = fx.session(args, NO_COLOR=no_color)
            s.finish()
            out = s.output
        else:
            out = fx.piped(args, NO_COLOR=no_color).stdout
        check(b"apple" in out, label + ": answered", out)
        check((SGR in out) == coloured, label + (": coloured" if coloured else ": not coloured"), out)
    # Headword and dictionary name, each coloured and reset.
    out = fx.piped(["define", "--color=always", fx.path("w"), "apple"]).stdout
    check(out == b"\x1b[1mapple\x1b[0m (\x1b[36mw\x1b[0m)\nA fruit.\n", "colour: the headword bold, the name cyan", out)
    check(fx.piped(["define", "--color=rainbow", fx.path("w"), "apple"]).returncode == 2,
          "colour: an unknown --color is a usage error")


def test_rules(fx, line_editing):
    # On a terminal a rule line names the next dictionary; to a pipe the bytes are as ever.
    args = ["define", "--color=never", fx.path("w"), fx.path("w2"), "apple"]
    s = fx.session(args)
    s.finish()
    check(b"\n\xe2\x94\x80\xe2\x94\x80 w2 \xe2\x94\x80" in screen(s.output),
          "rules: a rule line names the second dictionary on a terminal", s.output)
    check(screen(s.output).count(b"\xe2\x94\x80\xe2\x94\x80 ") == 1, "rules: none before the first dictionary",
          s.output)
    out = fx.piped(args).stdout
    check(out == b"apple (w)\nA fruit.\n\napple (w2)\nAnother apple.\n", "rules: none to a pipe", out)
    s = fx.session(["match", "-s", "prefix", "--color=never", fx.path("w"), fx.path("w2"), "ap"])
    s.finish()
    check(b"apple\n\xe2\x94\x80\xe2\x94\x80 w2 " in screen(s.output) and b"apricot" in s.output,
          "rules: match names the next dictionary on a terminal", s.output)


# ---- words from a script ---------------------------------------------------

def test_lines(fx, line_editing):
    w = fx.path("w")
    # The same bytes and status as the words on the command line.
    for words, status in ((["hacker", "zzzq", "apple"], 1), (["hacker", "apple"], 0), (["apple"], 0)):
        piped = fx.piped(["define", w], ("\n".join(words) + "\n").encode())
        listed = fx.piped(["define", w] + words)
        check(piped.stdout == listed.stdout, "lines %s: the answers of the words as arguments" % words, piped.stdout)
        check(piped.returncode == status, "lines %s: status %d (got %d)" % (words, status, piped.returncode))
    # Empty lines are skipped, a CR before the newline is no part of the word.
    r = fx.piped(["define", w], b"\napple\r\n\n")
    check(r.returncode == 0 and r.stdout == b"apple (w)\nA fruit.\n", "lines: CR LF and empty lines", r.stdout)
    # JSON names the word of each object.
    r = fx.piped(["define", "--json", w], b"apple\nhackish\n")
    objects = [json.loads(line) for line in r.stdout.splitlines()]
    check([o.get("word") for o in objects] == ["apple", "hackish"], "lines: --json names each word", r.stdout)
    # lexitab alone reads words too, from the collection.
    r = fx.piped([], b"apricot\n", LEXITAB_PATH=fx.dir)
    check(r.returncode == 0 and b"A stone fruit." in r.stdout, "lines: lexitab alone", r.stdout + r.stderr)
    # No word at all is the usage error it always was.
    r = fx.piped([], b"")
    check(r.returncode == 2 and b"Usage: lexitab COMMAND" in r.stderr, "lines: lexitab alone without a word",
          r.stderr)
    r = fx.piped(["define", w], b"\n\n")
    check(r.returncode == 2 and b"a word is needed" in r.stderr, "lines: define without a word", r.stderr)
    # Each answer is written before the next line is read: a program can
    # write a word and wait for its answer.
    p = subprocess.Popen([fx.lexitab, "define", w], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         env=fx.env())
    p.stdin.write(b"apple\n")
    p.stdin.flush()
    got = b""
    import select
    while b"A fruit." not in got:
        ready, _, _ = select.select([p.stdout], [], [], 10)
        if not ready:
            break
        chunk = os.read(p.stdout.fileno(), 4096)
        if not chunk:
            break
        got += chunk
    check(b"A fruit." in got, "lines: an answer comes before the input ends", got)
    p.stdin.close()
    p.wait(timeout=10)
    p.stdout.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lexitab", required=True)
    parser.add_argument("--line-editing", default="ON")
    parser.add_argument("tests", nargs="*")
    options = parser.parse_args()
    line_editing = options.line_editing.upper() in ("ON", "1", "TRUE", "YES")
    tests = [test_prompt, test_history, test_completion, test_pager, test_color, test_rules, test_lines]
    with tempfile.TemporaryDirectory() as dir:
        fx = Fixture(os.path.abspath(options.lexitab), dir)
        for test in tests:
            if options.tests and test.__name__ not in options.tests:
                continue
            test(fx, line_editing)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
