"""Starting a DICT server for a test and talking to it: shared by the
dict client test and the load test."""

import os
import re
import socket
import subprocess
import tempfile
import time


class Server:
    """A server process started from `command`, which must print
    "listening ADDR:PORT" on standard output once it listens (as
    fake_dict_server does), or be given the port it was told to use."""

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
        line = self.process.stdout.readline().decode()
        match = re.match(r"listening (\S+):(\d+)$", line.strip())
        if not match:
            self.stop()
            raise RuntimeError("server did not start: %r %r" % (line, self.stop()[1]))
        self.port = int(match.group(2))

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
        self.log.seek(0)
        return self.process.returncode, self.log.read().decode(errors="replace")


def wait_for_port(host, port, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection((host, port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise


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
