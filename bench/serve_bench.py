#!/usr/bin/env python3
"""lexitab serve against dictd on the same dictionaries, in one run.

For each dictd dictionary given (by its .index), built into a lexitab file:
lexitab serve and dictd each serve it alone on a loopback port, and
dict_bench drives each with CLIENTS concurrent clients sending DEFINE for a
seeded sample of the index's headwords for SECONDS, RUNS times in turn
(ours, dictd, ours, dictd, ...); once with clients that delay their
acknowledgements as the kernel does by default (as Debian's dict client
does), once with clients that acknowledge at once (dict_bench --quickack),
since dictd writes an answer in several small writes that otherwise each
wait for a delayed acknowledgement. Prints queries per second, p50 and p99
latency and memory (the server's RSS halfway through a run, and the PSS of
it and its children, since dictd forks a process per client) as the
median of the runs, and the ratio of ours to dictd's. With --floor, the
floor server (bench/dict_floor.c: one fixed answer per line, no
dictionary read) takes its turn too: its queries a second are the most the
clients and this machine leave any server, and "floor ÷ dictd" the largest
lead over dictd a server could show here. Then lexitab serve's
memory under the same load for each --memory-index, with the match
strategies' key list held in memory and read from the file (--key-list),
to show that with the list in the file it does not grow with the
dictionary's size.

    bench/serve_bench.py --lexitab build/release/bin/lexitab --dict-bench BIN \\
        --index /usr/share/dictd/jargon.index --memory-index /usr/share/dictd/gcide.index
"""
import argparse
import os
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class Served:
    """A server process on a port, ended with SIGTERM."""

    def __init__(self, command, port, log):
        self.port = port
        self.process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        wait_for_port(port)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def start_lexitab(args, dictionary, tmp):
    port = free_port()
    user = ["--user", "nobody"] if os.geteuid() == 0 else []
    log = open(os.path.join(tmp, "lexitab-%d.log" % port), "wb")
    return Served([args.lexitab, "serve", "--listen", "127.0.0.1:%d" % port, *user, dictionary], port, log)


def start_dictd(args, name, index, tmp):
    port = free_port()
    data = index[:-len(".index")] + ".dict.dz"
    if not os.path.exists(data):
        data = index[:-len(".index")] + ".dict"
    conf = os.path.join(tmp, "dictd-%d.conf" % port)
    with open(conf, "w") as f:
        # No limit on queries per connection or on the clients' processes
        # below what the benchmark opens.
        f.write('global {\n  pid_file "%s/dictd-%d.pid"\n  limit_queries 0\n  limit_childs %d\n}\n'
                'database %s {\n  data "%s"\n  index "%s"\n}\n'
                % (tmp, port, args.clients + 64, name, data, index))
    log = open(os.path.join(tmp, "dictd-%d.log" % port), "wb")
    # A listen queue for every client connecting at once.
    return Served([args.dictd, "--config", conf, "--locale", "C.UTF-8", "-d", "nodetach", "--listen-to", "127.0.0.1",
                   "--port", str(port), "--depth", str(max(128, args.clients * 2))], port, log)


def start_floor(args, tmp):
    port = free_port()
    log = open(os.path.join(tmp, "floor-%d.log" % port), "wb")
    return Served([args.floor, str(port)], port, log)


def bench(args, served, words, quickack=False):
    """One run of dict_bench; each server serves one database, asked as '*'."""
    run = subprocess.run([args.dict_bench, "--port", str(served.port), "--clients", str(args.clients),
                          "--seconds", str(args.seconds), "--words", words, "--query", "define",
                          "--database", "*", "--pid", str(served.process.pid)] + (["--quickack"] if quickack else []),
                         capture_output=True, text=True)
    fields = dict(re.findall(r"(\w+)=(\S+)", run.stdout))
    if run.returncode != 0 or fields.get("errors") != "0":
        sys.exit("dict_bench failed (%d): %s %s" % (run.returncode, run.stdout, run.stderr))
    return {k: float(fields[k]) for k in ("qps", "p50_us", "p99_us", "rss_kib", "tree_pss_kib", "queries", "misses")}


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def sample_words(index, count, seed):
    with open(index, encoding="utf-8", errors="replace") as f:
        heads = sorted({line.split("\t", 1)[0] for line in f if "\t" in line and not line.startswith("00")})
    return random.Random(seed).sample(heads, min(count, len(heads)))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--lexitab", required=True)
    p.add_argument("--dict-bench", required=True)
    p.add_argument("--dictd", default="/usr/sbin/dictd")
    p.add_argument("--floor", help="the floor server (bench/dict_floor.c), timed in each round too")
    p.add_argument("--index", action="append", default=[], help="a dictionary to compare on (repeatable)")
    p.add_argument("--memory-index", action="append", default=[], help="a dictionary for the memory rows")
    p.add_argument("--clients", type=int, default=64)
    p.add_argument("--seconds", type=float, default=10)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--words", type=int, default=2000, help="headwords sampled per dictionary")
    p.add_argument("--seed", type=int, default=2628)
    args = p.parse_args()
    if not shutil.which(args.dictd):
        sys.exit("dictd is not installed (apt-get install dictd)")

    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        built = {}
        for index in args.index + args.memory_index:
            name = os.path.basename(index)[:-len(".index")]
            built[index] = (name, os.path.join(tmp, name + ".lexitab"))
            subprocess.run([args.lexitab, "build", "-q", "-o", built[index][1], index], check=True)
            # The same with the match strategies' key list in the file, which
            # the server then reads there instead of holding every key.
            subprocess.run([args.lexitab, "build", "-q", "--key-list", "-o", key_listed(built[index][1]), index],
                           check=True)
            with open(os.path.join(tmp, name + ".words"), "w", encoding="utf-8") as f:
                f.write("".join(w + "\n" for w in sample_words(index, args.words, args.seed)))

        print("%d clients, DEFINE of %d sampled headwords, %g s per run, medians of %d runs; %d CPUs, load %s" % (
            args.clients, args.words, args.seconds, args.runs, os.cpu_count(), open("/proc/loadavg").read().split()[0]))
        print()
        print("| dictionary | client acknowledges | server | queries/s | p50 µs | p99 µs | RSS KiB | "
              "PSS KiB (with children) |")
        print("|---|---|---|---|---|---|---|---|")
        for index in args.index:
            name, dictionary = built[index]
            words = os.path.join(tmp, name + ".words")
            for quickack in (False, True):
                results = {"lexitab serve": [], "dictd": []}
                if args.floor:
                    results["floor"] = []
                for _ in range(args.runs):
                    for server in results:
                        if server == "lexitab serve":
                            served = start_lexitab(args, dictionary, tmp)
                        elif server == "dictd":
                            served = start_dictd(args, name, index, tmp)
                        else:
                            served = start_floor(args, tmp)
                        try:
                            results[server].append(bench(args, served, words, quickack))
                        finally:
                            served.stop()
                ack = "at once" if quickack else "delayed"
                for server, runs in results.items():
                    print("| %s | %s | %s | %.0f | %.0f | %.0f | %.0f | %.0f |" % (
                        name, ack, server, median(runs, "qps"), median(runs, "p50_us"), median(runs, "p99_us"),
                        median(runs, "rss_kib"), median(runs, "tree_pss_kib")))
                ours, theirs = results["lexitab serve"], results["dictd"]
                print("| %s | %s | ours ÷ dictd | %.1f× | %.2f× | %.2f× | | %.2f× |" % (
                    name, ack, median(ours, "qps") / median(theirs, "qps"),
                    median(ours, "p50_us") / median(theirs, "p50_us"), median(ours, "p99_us") / median(theirs, "p99_us"),
                    median(ours, "tree_pss_kib") / median(theirs, "tree_pss_kib")))
                if args.floor:
                    print("| %s | %s | floor ÷ dictd | %.1f× | | | | |" % (
                        name, ack, median(results["floor"], "qps") / median(theirs, "qps")))

        if args.memory_index:
            print()
            print("lexitab serve's memory under the same load, by dictionary size (one run each):")
            print()
            print("| dictionary | key list | file bytes | queries/s | RSS KiB | peak RSS KiB |")
            print("|---|---|---|---|---|---|")
            for index in args.index + args.memory_index:
                name, plain = built[index]
                for where, dictionary in (("held in memory", plain), ("in the file", key_listed(plain))):
                    served = start_lexitab(args, dictionary, tmp)
                    try:
                        r = bench(args, served, os.path.join(tmp, name + ".words"))
                        hwm = peak_rss(served.process.pid)
                    finally:
                        served.stop()
                    print("| %s | %s | %d | %.0f | %.0f | %d |" % (
                        name, where, os.path.getsize(dictionary), r["qps"], r["rss_kib"], hwm))


def key_listed(path):
    """Where the build with --key-list of the dictionary at `path` goes."""
    return path[:-len(".lexitab")] + "-key-list.lexitab"


def peak_rss(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+)", f.read(), re.M).group(1))


if __name__ == "__main__":
    main()
