#!/usr/bin/env python3
"""Runs the examples of the README and the guides, and compares what they print.

An example is a fenced block of the kind `console`:

    ```console
    $ build/release/bin/lookup build/release/sample.lexitab banana
    dict filename is 'build/release/sample.lexitab' search string is ...
    ...
    ```

A line that begins with `$ ` is a command (a line ending in a backslash
goes on on the next line, as in the shell); the lines up to the next
command are what it prints: standard output and standard error together,
as a terminal shows them. A command must end with status 0, so an example
that shows a failure shows its status itself (`...; echo "status $?"`). A
command ending in ` &` is started in the background: the lines shown after
it are the first it prints, and it is stopped (SIGTERM) when its block
ends. Lines are compared whole, but for white space at their ends, which
editors strip.

Each file's blocks run in order in one scratch folder of their own, so a
block can use what an earlier block of the same file made. The folder
holds what the examples name:

  build/release/bin              a link to the bin folder under test (--bin),
                                 so `build/release/...` in an example is that build
  build/release/sample.lexitab   a copy of the sample dictionary that build made
  data/sample.tsv                a copy of the repository's sample input
  NAME                           each ```c block whose first line is `/* NAME */`,
                                 written out before the file's first example runs

Commands run there under bash, with the bin folder first on PATH, HOME and
XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME inside
the folder, XDG_DATA_DIRS an empty folder (so lexitab files installed on
the machine do not join the collection), LEXITAB_PATH, LEXITAB_SOURCE_PATH
and STARDICT_DATA_DIR unset, and LC_ALL=C.UTF-8. Installed dictd and
StarDict dictionaries are still found where Debian puts them: the examples
that use them say so.

What an example needs beyond the build is said in an HTML comment just
above its fence, `<!-- requires: TOKEN... -->`, where a token is an
absolute path that must exist, `port:N` (a loopback port that must be
free), `root` (running as root, as the server's `--user` needs), `c-library` (the library installed from the build tree into the
folder, with PKG_CONFIG_PATH and LD_LIBRARY_PATH pointing there), or the
name of a program that must be on PATH. A block whose needs are not met is
skipped with a message. --blocks says which blocks run: `plain` those that
need nothing, `requiring` the others; with `requiring`, the exit status is
77 (CTest's skip) when any block was skipped and none failed.

Exit status: 0 every example printed what it shows, 1 one did not (a diff
each), 2 usage, 77 as above.
"""
import argparse
import difflib
import glob
import os
import re
import shutil
import signal
import select
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
COMMAND_TIMEOUT = 600
REQUIRES = re.compile(r"^<!--\s*requires:\s*(.*?)\s*-->\s*$")
C_SOURCE_NAME = re.compile(r"^/\* ([A-Za-z0-9_.-]+\.c) \*/$")


class Block:
    def __init__(self, path, line, kind, lines, requires):
        self.path, self.line, self.kind, self.lines, self.requires = path, line, kind, lines, requires


def read_blocks(path):
    """The fenced blocks of a Markdown file: console examples and C sources."""
    blocks = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```(\w*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, kind = fence.group(1), fence.group(2)
        start = i + 1
        end = start
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        if end == len(lines):
            raise SystemExit(f"{path}:{i + 1}: a fence that is never closed")
        body = [l[len(indent):] if l.startswith(indent) else l for l in lines[start:end]]
        requires = []
        if i > 0:
            m = REQUIRES.match(lines[i - 1].strip())
            if m:
                requires = m.group(1).split()
        if kind == "console" or (kind == "c" and body and C_SOURCE_NAME.match(body[0])):
            blocks.append(Block(path, i + 1, kind, body, requires))
        elif requires:
            raise SystemExit(f"{path}:{i}: 'requires' above a block that is not an example")
        i = end + 1
    return blocks


class Step:
    def __init__(self, line, command, expected):
        self.line, self.command, self.expected = line, command, expected


def console_steps(block):
    """Commands with the lines shown after each."""
    steps = []
    i = 0
    lines = block.lines
    if not lines or not lines[0].startswith("$ "):
        raise SystemExit(f"{block.path}:{block.line}: a console block must begin with a command ('$ ')")
    while i < len(lines):
        line_number = block.line + 1 + i
        command = lines[i][2:]
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command += "\n" + lines[i]
        i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        steps.append(Step(line_number, command, expected))
    return steps


def normalise(lines):
    lines = [l.rstrip() for l in lines]
    while lines and lines[-1] == "":
        lines.pop()
    return lines


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


class Folder:
    """The scratch folder of one Markdown file."""

    def __init__(self, args):
        self.args = args
        self.path = tempfile.mkdtemp(prefix="lexitab-docs-")
        release = os.path.join(self.path, "build", "release")
        os.makedirs(release)
        os.symlink(os.path.abspath(args.bin), os.path.join(release, "bin"))
        shutil.copyfile(os.path.join(args.build_dir, "sample.lexitab"), os.path.join(release, "sample.lexitab"))
        os.makedirs(os.path.join(self.path, "data"))
        shutil.copyfile(os.path.join(args.source, "data", "sample.tsv"), os.path.join(self.path, "data", "sample.tsv"))
        home = os.path.join(self.path, "home")
        empty = os.path.join(self.path, "no-data-dirs")
        for d in (home, empty):
            os.makedirs(d)
        env = dict(os.environ)
        for name in ("LEXITAB_PATH", "LEXITAB_SOURCE_PATH", "STARDICT_DATA_DIR", "LANG", "LANGUAGE"):
            env.pop(name, None)
        env.update({
            "PATH": os.path.abspath(args.bin) + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_DATA_DIRS": empty,
            "LC_ALL": "C.UTF-8",
        })
        self.env = env
        self.library_installed = False

    def install_library(self):
        """The library as its packages install it, under the folder's usr."""
        if self.library_installed:
            return
        prefix = os.path.join(self.path, "usr")
        for component in ("runtime", "dev"):
            subprocess.run([self.args.cmake, "--install", self.args.build_dir, "--prefix", prefix,
                            "--component", component], check=True, stdout=subprocess.DEVNULL)
        pcs = glob.glob(os.path.join(prefix, "**", "pkgconfig", "lexitab.pc"), recursive=True)
        if not pcs:
            raise RuntimeError("the library's install left no lexitab.pc")
        pc_dir = os.path.dirname(pcs[0])
        self.env["PKG_CONFIG_PATH"] = pc_dir
        self.env["LD_LIBRARY_PATH"] = os.path.dirname(pc_dir)
        self.library_installed = True

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def unmet(requires):
    """The needs of a block that this machine does not meet."""
    missing = []
    for token in requires:
        if token.startswith("/"):
            if not os.path.exists(token):
                missing.append(token)
        elif token.startswith("port:"):
            if not port_is_free(int(token[5:])):
                missing.append(f"free loopback port {token[5:]}")
        elif token == "root":
            if os.geteuid() != 0:
                missing.append("root (running as another user)")
        elif token == "c-library":
            for program in ("cc", "pkg-config"):
                if shutil.which(program) is None:
                    missing.append(program)
        elif shutil.which(token) is None:
            missing.append(token)
    return missing


def read_lines(process, count, seconds=60):
    """The first lines a background command prints, waiting at most so long."""
    lines, pending = [], b""
    deadline = time.monotonic() + seconds
    fd = process.stdout.fileno()
    while len(lines) < count:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            lines.append(f"(nothing more within {seconds} s)")
            break
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        pending += chunk
        while b"\n" in pending and len(lines) < count:
            line, pending = pending.split(b"\n", 1)
            lines.append(line.decode("utf-8", "replace"))
    return lines


def run_block(block, folder, report):
    """Runs one console block; returns the number of commands that printed otherwise."""
    failures = 0
    background = []
    try:
        for step in console_steps(block):
            command = step.command
            if command.rstrip().endswith("&"):
                process = subprocess.Popen(["bash", "-c", "exec " + command.rstrip()[:-1]], cwd=folder.path,
                                           env=folder.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, start_new_session=True)
                background.append(process)
                got = read_lines(process, len(normalise(step.expected)))
                status = 0
            else:
                try:
                    done = subprocess.run(["bash", "-c", command], cwd=folder.path, env=folder.env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)
                    got = done.stdout.decode("utf-8", "replace").split("\n")
                    status = done.returncode
                except subprocess.TimeoutExpired:
                    got, status = [f"(no end within {COMMAND_TIMEOUT} s)"], None
            want, got = normalise(step.expected), normalise(got)
            where = f"{block.path}:{step.line}"
            if want != got or status != 0:
                failures += 1
                report(f"FAIL {where}: $ {command}")
                if status != 0:
                    report(f"  exit status {status} (an example that fails shows its status itself)")
                for line in difflib.unified_diff(want, got, f"{where} (shown)", "printed now", lineterm=""):
                    report("  " + line)
            else:
                report(f"ok   {where}: $ {command.splitlines()[0]}")
    finally:
        for process in background:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            process.stdout.close()
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="the build's bin folder (build/ci/bin)")
    parser.add_argument("--build-dir", required=True, help="the build folder, which holds sample.lexitab")
    parser.add_argument("--source", required=True, help="the repository, which holds data/sample.tsv")
    parser.add_argument("--cmake", default="cmake", help="cmake, to install the library for `c-library` examples")
    parser.add_argument("--blocks", choices=("plain", "requiring", "all"), default="all")
    parser.add_argument("files", nargs="+", help="Markdown files")
    args = parser.parse_args()

    def report(text):
        print(text, flush=True)

    failures = skipped = ran = examples = 0
    for path in args.files:
        blocks = read_blocks(path)
        examples += sum(b.kind == "console" for b in blocks)
        if not blocks:
            continue
        folder = Folder(args)
        try:
            # A program is there from the start: an example may build one the
            # text shows further down.
            for block in blocks:
                if block.kind == "c":
                    name = C_SOURCE_NAME.match(block.lines[0]).group(1)
                    with open(os.path.join(folder.path, name), "w", encoding="utf-8") as f:
                        f.write("\n".join(block.lines) + "\n")
            for block in blocks:
                if block.kind == "c":
                    continue
                wanted = {"plain": not block.requires, "requiring": bool(block.requires), "all": True}[args.blocks]
                if not wanted:
                    continue
                missing = unmet(block.requires)
                if missing:
                    skipped += 1
                    report(f"skip {path}:{block.line}: needs {', '.join(missing)}")
                    continue
                if "c-library" in block.requires:
                    folder.install_library()
                ran += 1
                failures += run_block(block, folder, report)
        finally:
            folder.remove()
    report(f"{ran} examples run, {skipped} skipped, {failures} commands printed otherwise than shown")
    if not examples:
        report("FAIL: no ```console example in any file given")
        return 1
    if failures:
        return 1
    if skipped and args.blocks != "plain":
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
