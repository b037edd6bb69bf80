"""A program run on a pseudo-terminal of a given size, as a user's shell
runs it: the terminal is its controlling one (Ctrl-C sends SIGINT), and
what it writes is read back as the user would see it."""
import errno
import fcntl
import os
import pty
import re
import select
import struct
import termios
import time


class Session:
    def __init__(self, argv, env, rows=24, columns=80, stdout_pipe=False):
        """Starts argv with the terminal as standard input, output and error;
        with stdout_pipe, standard output is a pipe instead (read by
        finish())."""
        self.output = b""
        self.piped = b""
        pipe_r = pipe_w = None
        if stdout_pipe:
            pipe_r, pipe_w = os.pipe()
        pid, fd = pty.fork()
        if pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
            if stdout_pipe:
                os.dup2(pipe_w, 1)
                os.close(pipe_r)
            os.execve(argv[0], argv, env)
        self.pid, self.fd = pid, fd
        self.pipe = pipe_r
        if pipe_w is not None:
            os.close(pipe_w)
        self.status = None

    def _read(self, timeout):
        fds = [self.fd] + ([self.pipe] if self.pipe is not None else [])
        ready, _, _ = select.select(fds, [], [], timeout)
        got = False
        for f in ready:
            try:
                data = os.read(f, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if f == self.fd:
                if not data:
                    self.fd_closed = True
                self.output += data
            else:
                if not data:
                    self.pipe = None
                self.piped += data
            got = got or bool(data)
        return got

    def expect(self, pattern, timeout=10):
        """Reads until `pattern` (a regular expression over bytes) appears in
        what was written since the last expect; returns the match or None."""
        deadline = time.time() + timeout
        regex = re.compile(pattern)
        while True:
            m = regex.search(self.output)
            if m:
                self.output = self.output[m.end():]
                return m
            left = deadline - time.time()
            if left <= 0 or getattr(self, "fd_closed", False):
                return None
            self._read(min(left, 0.2))

    def send(self, data):
        """Types `data`, after a pause as a person makes: a program that
        shows its prompt sets the terminal up for its editor just after."""
        time.sleep(0.1)
        os.write(self.fd, data)

    def finish(self, timeout=10):
        """Reads everything until the program ends; returns its exit status."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while self._read(0.05):
                    pass
                self.status = os.waitstatus_to_exitcode(status)
                break
            self._read(0.1)
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
            self.status = "timed out"
        os.close(self.fd)
        return self.status
