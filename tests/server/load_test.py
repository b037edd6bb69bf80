#!/usr/bin/env python3
"""A bounded load test for any DICT server listening on a port.

  load_test.py --port 2628 [--host 127.0.0.1] [--words FILE]
  load_test.py --spawn -- fake_dict_server --listen 127.0.0.1:0 words.tsv

In order: CLIENTS concurrent clients send QUERIES queries each (DEFINE and
MATCH prefix, alternating, over the words) and every answer must be a
whole, well-formed response of the expected kind; then IDLE connections
are opened and held, each must get the banner and still answer; then one
client sends a line of LONG_LINE bytes and another RANDOM_BYTES of noise;
after all of that a new client must still be answered. Words come from
--words (one a line) or from the server's own MATCH prefix answers.
Exits 0 when every check held, 1 otherwise.
"""
import argparse
import os
import random
import resource
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dictserver  # noqa: E402


def fail(message):
    print("FAIL " + message)
    return 1


def learn_words(host, port, wanted=500):
    c = dictserver.Connection(host, port)
    words = []
    for letter in "abcdefghijklmnopqrstuvwxyz":
        parts = c.ask("MATCH * prefix %s" % letter)
        for code, _, text in parts:
            if code == 152:
                for line in text:
                    word = line.split(b" ", 1)[1].strip(b'"').decode("utf-8", "replace")
                    if "\\" not in word and '"' not in word:
                        words.append(word)
        if len(words) >= wanted:
            break
    c.close()
    return words[:wanted]


def quote(word):
    return '"%s"' % word.replace("\\", "\\\\").replace('"', '\\"')


def concurrent_queries(host, port, words, clients, queries, seed):
    errors = []
    latencies = []
    lock = threading.Lock()

    def client(number):
        rng = random.Random(seed * 1000 + number)
        try:
            c = dictserver.Connection(host, port)
            if not c.banner.startswith(b"220 "):
                raise RuntimeError("banner %r" % c.banner)
            mine = []
            for q in range(queries):
                word = rng.choice(words)
                start = time.monotonic()
                if q % 2 == 0:
                    parts = c.ask("DEFINE * " + quote(word))
                    codes = [p[0] for p in parts]
                    if codes[0] != 150 or codes[-1] != 250 or set(codes[1:-1]) != {151}:
                        raise RuntimeError("DEFINE %r: codes %r" % (word, codes))
                    if len(codes) - 2 != int(parts[0][1].split()[1]):
                        raise RuntimeError("DEFINE %r: count in %r differs" % (word, parts[0][1]))
                else:
                    parts = c.ask("MATCH * prefix " + quote(word[:3]))
                    codes = [p[0] for p in parts]
                    if codes != [152, 250] or len(parts[0][2]) != int(parts[0][1].split()[1]):
                        raise RuntimeError("MATCH %r: %r" % (word[:3], parts[0][1]))
                mine.append(time.monotonic() - start)
            c.ask("QUIT")
            c.close()
            with lock:
                latencies.extend(mine)
        except Exception as e:  # noqa: BLE001 - every failure is reported the same way
            with lock:
                errors.append("client %d: %s" % (number, e))

    threads = [threading.Thread(target=client, args=(n,)) for n in range(clients)]
    start = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors, latencies, time.monotonic() - start


def idle_connections(host, port, count, word, report=lambda: ""):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 64), hard))
    held = []
    try:
        for _ in range(count):
            # A client the server has not yet seen go may still count
            # against its limit for a moment: a refused one tries again.
            for attempt in range(50):
                c = dictserver.Connection(host, port)
                if c.banner.startswith(b"220 "):
                    break
                c.close()
                time.sleep(0.02)
            else:
                return "connection %d refused: %r" % (len(held) + 1, c.banner)
            held.append(c)
        for c in (held[0], held[len(held) // 2], held[-1]):
            if c.ask("DEFINE * " + quote(word))[0][0] != 150:
                return "a held connection no longer answers"
        print("%d idle connections held, each greeted%s" % (count, report()))
        return None
    finally:
        for c in held:
            c.close()


def hostile_input(host, port, long_line, noise, seed):
    """Sends a long line and random bytes; gives a failure or None."""
    c = dictserver.Connection(host, port)
    c.sock.sendall(b"x" * long_line + b"\r\n")
    try:
        line = c.read_line()
        if not line.startswith(b"5"):
            return "a %d-byte line got %r" % (long_line, line)
    except (EOFError, ConnectionError):
        pass  # closing on it is an answer too
    c.close()
    c = dictserver.Connection(host, port)
    rng = random.Random(seed)
    c.sock.sendall(bytes(rng.getrandbits(8) for _ in range(noise)) + b"\r\nQUIT\r\n")
    c.sock.settimeout(10)
    try:
        while c.sock.recv(65536):
            pass
    except ConnectionError:
        pass
    c.close()
    return None


def memory(server):
    """The spawned server's resident and peak memory, for the report."""
    if server is None:
        return ""
    try:
        with open("/proc/%d/status" % server.process.pid) as f:
            status = dict(line.split(":", 1) for line in f if ":" in line)
        return " (server: RSS %s, peak %s)" % (status["VmRSS"].strip(), status["VmHWM"].strip())
    except (OSError, KeyError):
        return ""


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int)
    p.add_argument("--words", help="a file of words to ask for, one a line")
    p.add_argument("--clients", type=int, default=64)
    p.add_argument("--queries", type=int, default=100)
    p.add_argument("--idle", type=int, default=1000)
    p.add_argument("--long-line", type=int, default=1 << 20)
    p.add_argument("--random-bytes", type=int, default=1 << 18)
    p.add_argument("--seed", type=int, default=2628)
    p.add_argument("--nobody-when-root", action="store_true",
                   help="when run as root, give the spawned server --user nobody")
    p.add_argument("--spawn", metavar="-- COMMAND",
                   help="last: start this server (it prints 'listening ADDR:PORT'), test it, stop it with SIGTERM")
    argv = sys.argv[1:]
    spawn = None
    if "--spawn" in argv:
        at = argv.index("--spawn")
        argv, spawn = argv[:at], argv[at + 1:]
        if spawn and spawn[0] == "--":
            spawn = spawn[1:]
    args = p.parse_args(argv)

    server = None
    if spawn:
        if args.nobody_when_root:
            # Options go after the files as well (fake_dict_server FILE...,
            # lexitab serve FILE...).
            spawn = spawn + dictserver.as_nobody_when_root()
        server = dictserver.Server(spawn)
        args.port = server.port
    elif args.port is None:
        p.error("--port or --spawn is needed")
    failures = 0
    try:
        if args.words:
            with open(args.words, encoding="utf-8") as f:
                words = [w.strip() for w in f if w.strip()]
        else:
            words = learn_words(args.host, args.port)
        if not words:
            return fail("no words to ask for")

        errors, latencies, seconds = concurrent_queries(args.host, args.port, words, args.clients, args.queries,
                                                        args.seed)
        for e in errors[:10]:
            print("FAIL " + e)
        failures += bool(errors)
        latencies.sort()
        if latencies:
            print("%d clients x %d queries: %d answered in %.2f s (%.0f per second), p99 %.1f ms%s" % (
                args.clients, args.queries, len(latencies), seconds, len(latencies) / seconds,
                1000 * latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))], memory(server)))

        problem = idle_connections(args.host, args.port, args.idle, words[0], lambda: memory(server))
        failures += problem is not None and not fail(problem)

        problem = hostile_input(args.host, args.port, args.long_line, args.random_bytes, args.seed)
        failures += problem is not None and not fail(problem)

        c = dictserver.Connection(args.host, args.port)
        answer = c.ask("DEFINE * " + quote(words[0]))
        c.close()
        if answer[0][0] != 150:
            failures += not fail("after it all, a new client got %r" % (answer[0][1],))
        else:
            print("after a %d-byte line and %d random bytes, a new client is answered%s" % (
                args.long_line, args.random_bytes, memory(server)))
    finally:
        if server:
            status, log = server.stop()
            if status != 0:
                failures += not fail("the server ended with status %d:\n%s" % (status, log[-2000:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
