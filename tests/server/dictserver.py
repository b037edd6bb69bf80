"""Starting a DICT server for a test and talking to it: shared by the
dict client test and the load test."""

import os
import re
import select
import socket
import subprocess
import tempfile
import time


class Server:
    """A server process started from `command`, which must say where it
    listens: "listening ADDR:PORT" on standard output (as fake_dict_server
    does) or "listening on ADDR:PORT" in its log on standard error (as
    lexitab serve does); or be given the port it was told to use."""

    def __init__(self, command, port=None, timeout=10):
        # The log goes to a file: a pipe nobody reads would fill and stop
        # the server at its next log line.
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log)
        self.host = "127.0.0.1"
        if port is not None:
            self.port = port
            wait_for_port(self.host, port, timeout)
            return
        self.port = self._announced_port(timeout)

    def _announced_port(self, timeout):
        deadline = time.monotonic() + timeout
        stdout = b""
        while time.monotonic() < deadline:
            if select.select([self.process.stdout], [], [], 0.02)[0]:
                stdout += os.read(self.process.stdout.fileno(), 4096)
                match = re.search(rb"^listening (\S+):(\d+)$", stdout, re.M)
                if match:
                    return int(match.group(2))
            match = re.search(r"listening on (\S+):(\d+)[;,]", self.read_log())
            if match:
                return int(match.group(2))
            if self.process.poll() is not None:
                break
        status, log = self.stop()
        raise RuntimeError("server did not start (status %r): %r %r" % (status, stdout, log))

    def read_log(self):
        """Everything the server has logged so far. Read with pread: the
        server writes at the file offset it shares with self.log, so a seek
        here would make its next lines overwrite the start of the log."""
        text = b""
        while True:
            chunk = os.pread(self.log.fileno(), 1 << 20, len(text))
            if not chunk:
                return text.decode(errors="replace")
            text += chunk

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        """Ends the server with SIGTERM; gives its status and standard error."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            self.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
        return self.process.returncode, self.read_log()


def wait_for_port(host, port, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection((host, port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def as_nobody_when_root():
    """The options that let a server started by root give root up."""
    return ["--user", "nobody"] if os.geteuid() == 0 else []


class Connection:
    """A blocking client that reads whole responses."""

    def __init__(self, host, port, timeout=10):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buffer = b""
        self.banner = self.read_line()

    def close(self):
        self.sock.close()

    def read_line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed; unread: %r" % self.buffer[:200])
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def read_text(self):
        """The lines of a text body up to its ".", dot-stuffing undone."""
        lines = []
        while True:
            line = self.read_line()
            if line == b".":
                return lines
            lines.append(line[1:] if line.startswith(b"..") else line)

    def response(self):
        """Reads one whole response; gives its status lines and text bodies
        as (code, line, text or None) in order, the final status last."""
        parts = []
        while True:
            line = self.read_line()
            code = int(line[:3])
            has_text = code in (110, 111, 112, 113, 114, 151, 152)
            parts.append((code, line, self.read_text() if has_text else None))
            if code >= 200:
                return parts

    def ask(self, command):
        self.sock.sendall(command.encode() + b"\r\n")
        return self.response()
