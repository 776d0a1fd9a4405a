#!/usr/bin/env python3
"""Load on quilon-serve over loopback, against quilon-scan on the same proteins.

Starts the server, sends a proteome in requests of a few hundred proteins from many
clients at once, checks that the answers put together are what quilon-scan writes for
the whole file, and prints the wall time and the server's peak memory beside those of
quilon-scan run with as many threads as the server has.

Usage: bench/serve_load.py [FASTA]   (default /work/shared/data/proteomes/human_20416.fasta)
Environment: QUILON_BUILD (build directory), CLIENTS (32), PER_REQUEST (200 proteins),
THREADS (8), RUNS (3; the median is printed).
"""
import concurrent.futures
import http.client
import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.dirname(here)
build = os.environ.get("QUILON_BUILD", os.path.join(source, "build"))
fasta = sys.argv[1] if len(sys.argv) > 1 else "/work/shared/data/proteomes/human_20416.fasta"
clients = int(os.environ.get("CLIENTS", "32"))
per_request = int(os.environ.get("PER_REQUEST", "200"))
threads = int(os.environ.get("THREADS", "8"))
runs = int(os.environ.get("RUNS", "3"))
matrix = os.path.join(source, "data", "matrix.tab")
serve = os.path.join(build, "tools", "serve", "quilon-serve")
scan = os.path.join(build, "tools", "scan", "quilon-scan")


def chunks(text):
    entries = re.split(r"(?m)^(?=>)", text)
    entries = [e for e in entries if e.strip()]
    return ["".join(entries[k:k + per_request]) for k in range(0, len(entries), per_request)]


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def post(port, body):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    connection.request("POST", "/api/predict?method=matrix&format=jsonl", body.encode(), {"Content-Type": "text/plain"})
    answer = connection.getresponse()
    data = answer.read().decode()
    connection.close()
    return answer.status, data


def serve_run(parts):
    server = subprocess.Popen([serve, "-m", matrix, "--port", "0", "--threads", str(threads), "--queue", str(2 * clients)],
                              stdout=subprocess.PIPE, text=True)
    port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        answers = list(pool.map(lambda body: post(port, body), parts))
    seconds = time.monotonic() - start
    peak = peak_kib(server.pid)
    server.terminate()
    server.wait()
    return seconds, peak, answers


def scan_run():
    start = time.monotonic()
    timed = subprocess.run(["/usr/bin/time", "-f", "%M", scan, "--method", "matrix", "-m", matrix, "-f", "jsonl",
                            "-t", str(threads), fasta], capture_output=True, text=True)
    seconds = time.monotonic() - start
    if timed.returncode != 0:  # a scanner without --method
        start = time.monotonic()
        timed = subprocess.run(["/usr/bin/time", "-f", "%M", scan, "-m", matrix, "-f", "jsonl", "-t", str(threads), fasta],
                               capture_output=True, text=True)
        seconds = time.monotonic() - start
    return seconds, int(timed.stderr.strip().splitlines()[-1]), timed.stdout


def main():
    with open(fasta) as file:
        parts = chunks(file.read())
    serve_times, serve_peaks, scan_times, scan_peaks = [], [], [], []
    for _ in range(runs):
        seconds, peak, answers = serve_run(parts)
        serve_times.append(seconds)
        serve_peaks.append(peak)
        scan_seconds, scan_peak, expected = scan_run()
        scan_times.append(scan_seconds)
        scan_peaks.append(scan_peak)
        if any(status != 200 for status, _ in answers) or "".join(body for _, body in answers) != expected:
            sys.exit("the answers differ from quilon-scan's output")
    print(f"{len(parts)} requests of up to {per_request} proteins from {clients} clients, {threads} threads, "
          f"answers equal to quilon-scan's output")
    print(f"quilon-serve: {statistics.median(serve_times):.2f} s, peak {max(serve_peaks) / 1024:.0f} MiB")
    print(f"quilon-scan:  {statistics.median(scan_times):.2f} s, peak {max(scan_peaks) / 1024:.0f} MiB")
    print(f"ratio (serve / scan): time {statistics.median(serve_times) / statistics.median(scan_times):.1f}x, "
          f"memory {max(serve_peaks) / max(scan_peaks):.1f}x")


main()
