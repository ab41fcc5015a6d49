#!/usr/bin/env python3
"""The attack on a running terminal, driven by bench/server/attack.sh (see there).

    attack_load.py TERMINAL_PID TERMINAL_PORT CENTRAL_PORT RESULT_FILE [REQUESTS] [CONCURRENCY]

Runs the central server on 127.0.0.1:CENTRAL_PORT itself: story "hung" is never answered
(its connections are held, unread, until the attack ends), story "slow" is described at
once but its page trickles one byte every 5 s. Everything stays on loopback and ends
within fixed times. Prints the figures and writes them as key=value lines to
RESULT_FILE.
"""
import asyncio
import os
import socket
import statistics
import sys
import threading
import time

PID = int(sys.argv[1])
TPORT = int(sys.argv[2])
CPORT = int(sys.argv[3])
RESULT = sys.argv[4]
REQUESTS = int(sys.argv[5]) if len(sys.argv) > 5 else 10000
CONCURRENCY = int(sys.argv[6]) if len(sys.argv) > 6 else 200

TRICKLERS = 150           # from 127.0.0.1, one byte every TRICKLE_PAUSE
TRICKLE_PAUSE = 5.0
PROBE_FROM = "127.0.0.2"  # GET / every PROBE_EVERY while the attack runs
PROBE_EVERY = 0.25
# The flood comes from 127.0.0.3 .. 127.0.0.(2 + FLOOD_PEERS), as many peers on a
# network would: CONCURRENCY / FLOOD_PEERS connections each, under the per-peer bound.
FLOOD_PEERS = 20
QUIET_PHASE = 12.0        # tricklers and the stuck add alone, before the flood
REPLY_LIMIT = 30.0        # a request unanswered for this long is a failure
SETTLE_LIMIT = 90.0       # for threads and descriptors to return to their baseline
WARM_UP_REQUESTS = 8      # sequential commands before the baseline (the standing spares)
SLOW_ADD_LIMIT = 120.0

PLAY = ('<?xml version="1.0" encoding="UTF-8"?>\r\n<play><mode>0</mode><story>{id}</story>'
        '<url>/{id}/index.htm</url><runtime>10</runtime><duration><date>'
        '<activation>2020-01-01</activation><expiration>2099-12-31</expiration></date>'
        '<time><start>00:00:00</start><stop>23:59:59</stop></time></duration>'
        '<cycle enabled="0"><mode>0</mode><plan><item>1</item></plan></cycle></play>\r\n')


def post_add(story):
    body = PLAY.format(id=story).encode()
    return (b"POST /add.do HTTP/1.1\r\nHost: terminal\r\nContent-Type: text/xml\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


# The mix of the flood: (name, request, weight). Every one is answered or closed by the
# terminal at once (adds and clears would wait in line behind the stuck add).
MIX = [
    ("root", b"GET / HTTP/1.1\r\nHost: t\r\n\r\n", 30),
    ("list0", b"GET /list.do?type=0 HTTP/1.1\r\n\r\n", 15),
    ("list1", b"GET /list.do?type=1 HTTP/1.1\r\n\r\n", 10),
    ("list9", b"GET /list.do?type=9 HTTP/1.1\r\n\r\n", 10),
    ("missing", b"GET /missing/page.htm HTTP/1.1\r\n\r\n", 10),
    ("traversal", b"GET /../../../../etc/passwd HTTP/1.1\r\n\r\n", 5),
    ("encoded", b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", 5),
    ("unknown", b"DELETE /list.do HTTP/1.1\r\n\r\n", 5),
    ("garbage", b"\x00\xff\xfe garbage\r\n\r\n", 4),
    ("long line", b"GET /" + b"a" * 5000 + b" HTTP/1.1\r\n\r\n", 3),
    ("huge length", b"POST /add.do HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", 2),
    ("no blank line", b"GET / HTTP/1.1\r\n", 1),
]


def describe(outcome, reply):
    """An add's reply as the central server reads it."""
    if outcome != "answered":
        return outcome
    if reply.startswith(b"HTTP/1.1 200 OK\r\n"):
        return "success"
    if reply.startswith(b"HTTP Error!\r\n"):
        return "failure reply"
    return repr(reply[:40])


def sample(pid):
    """(threads, open descriptors) of the terminal; None when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            threads = next(int(l.split()[1]) for l in f if l.startswith("Threads:"))
        return threads, len(os.listdir(f"/proc/{pid}/fd"))
    except (OSError, StopIteration):
        return None


class Central:
    """The central server: one thread per connection, all on loopback."""

    def __init__(self, port):
        self.release = threading.Event()
        self.stop = threading.Event()
        self.hung_connections = 0
        self.slow_bytes = 0
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", port))
        self.sock.listen(64)
        self.sock.settimeout(0.2)
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        with conn:
            conn.settimeout(10)
            try:
                head = conn.recv(4096)
            except OSError:
                return
            target = head.split(b" ")[1] if head.count(b" ") >= 2 else b""
            if target == b"/ovt/client/story.do?id=hung" and not self.release.is_set():
                self.hung_connections += 1
                self.release.wait(SETTLE_LIMIT + 60)  # never answered while the attack runs
                return
            if target == b"/ovt/client/story.do?id=slow":
                body = (b'<?xml version="1.0" encoding="UTF-8"?>\r\n<program>'
                        b'<url>/slow/index.htm</url><items></items></program>\r\n')
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
                return
            if target == b"/ovt/var/slow/index.htm":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
                end = time.monotonic() + SLOW_ADD_LIMIT + 30
                while time.monotonic() < end and not self.stop.is_set():
                    try:
                        conn.sendall(b"x")
                    except OSError:
                        return  # the terminal gave up
                    self.slow_bytes += 1
                    time.sleep(TRICKLE_PAUSE)
                return
            try:
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass


async def exchange(request, source, limit=REPLY_LIMIT):
    """('answered' | 'closed' | 'failed', seconds, reply bytes)."""
    start = time.monotonic()
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", TPORT, local_addr=(source, 0)), limit)
    except (OSError, asyncio.TimeoutError):
        return "failed", time.monotonic() - start, b""
    reply = b""
    outcome = "failed"
    try:
        writer.write(request)
        await writer.drain()
        while True:
            left = limit - (time.monotonic() - start)
            chunk = await asyncio.wait_for(reader.read(65536), max(left, 0.001))
            if not chunk:
                break
            reply += chunk
        outcome = "answered" if reply else "closed"
    except asyncio.TimeoutError:
        outcome = "failed"
    except OSError:
        outcome = "answered" if reply else "closed"  # a reset after or instead of the reply
    finally:
        writer.close()
    return outcome, time.monotonic() - start, reply


async def trickler(index, until, stats):
    """Holds a connection from 127.0.0.1 with a byte every TRICKLE_PAUSE; reconnects when
    the terminal closes it (the per-peer bound or the request deadline)."""
    await asyncio.sleep(index * 0.01)
    while time.monotonic() < until:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", TPORT,
                                                           local_addr=("127.0.0.1", 0))
        except OSError:
            stats["connect errors"] += 1
            await asyncio.sleep(1)
            continue
        stats["connections"] += 1
        opened = time.monotonic()
        try:
            while time.monotonic() < until:
                writer.write(b"G")
                await writer.drain()
                try:
                    data = await asyncio.wait_for(reader.read(4096), TRICKLE_PAUSE)
                    if not data:
                        break  # closed by the terminal
                except asyncio.TimeoutError:
                    continue
        except OSError:
            pass
        finally:
            writer.close()
        stats["held s"] = max(stats["held s"], time.monotonic() - opened)
        if time.monotonic() < until:
            stats["closed by terminal"] += 1
            await asyncio.sleep(1)


async def prober(until, latencies, label_of):
    while time.monotonic() < until:
        outcome, seconds, reply = await exchange(b"GET / HTTP/1.1\r\n\r\n", PROBE_FROM, 10)
        ok = outcome == "answered" and reply.startswith(b"HTTP/1.")
        latencies.append((label_of(), seconds if ok else float("inf")))
        await asyncio.sleep(PROBE_EVERY)


async def flood(counts, latencies):
    weights = [w for _, _, w in MIX]
    plan = []
    for i in range(REQUESTS):
        # A fixed interleaving of the mix: request i takes the kind its weight slot names.
        slot = (i * 7919) % sum(weights)
        for kind, (name, request, w) in enumerate(MIX):
            if slot < w:
                plan.append(kind)
                break
            slot -= w
    queue = asyncio.Queue()
    for kind in plan:
        queue.put_nowait(kind)

    async def worker(n):
        source = f"127.0.0.{3 + n % FLOOD_PEERS}"
        while not queue.empty():
            kind = queue.get_nowait()
            outcome, seconds, _ = await exchange(MIX[kind][1], source)
            counts[(MIX[kind][0], outcome)] = counts.get((MIX[kind][0], outcome), 0) + 1
            latencies.append(seconds)

    await asyncio.gather(*(worker(n) for n in range(CONCURRENCY)))


def main():
    results = {}
    central = Central(CPORT)
    # A few commands first: a command hands the accept role on, which starts the few spare
    # threads the command port keeps waiting, and the baseline is taken with them standing.
    for _ in range(WARM_UP_REQUESTS):
        asyncio.run(exchange(b"GET /list.do?type=0 HTTP/1.1\r\n\r\n", PROBE_FROM, 10))
    time.sleep(0.5)
    baseline = sample(PID)
    if baseline is None:
        sys.exit("the terminal is not running")
    peak = list(baseline)
    samples_stop = threading.Event()

    def sampler():
        while not samples_stop.is_set():
            s = sample(PID)
            if s:
                peak[0] = max(peak[0], s[0])
                peak[1] = max(peak[1], s[1])
            time.sleep(0.1)

    threading.Thread(target=sampler, daemon=True).start()

    # The add stuck on the hung central server, sent as the central server would.
    stuck = {}

    def stuck_add():
        stuck["result"] = asyncio.run(exchange(post_add("hung"), "127.0.0.250",
                                               SETTLE_LIMIT + 120))

    stuck_thread = threading.Thread(target=stuck_add)
    stuck_thread.start()
    t0 = time.monotonic()
    while central.hung_connections == 0 and time.monotonic() - t0 < 10:
        time.sleep(0.05)
    results["stuck add reached the hung central"] = central.hung_connections > 0

    phase = ["quiet"]
    counts = {}
    flood_latencies = []
    probes = []
    trickle_stats = {"connections": 0, "closed by terminal": 0, "connect errors": 0, "held s": 0.0}

    async def attack():
        start = time.monotonic()
        tricklers = [asyncio.create_task(trickler(i, start + 3600, trickle_stats))
                     for i in range(TRICKLERS)]
        probe = asyncio.create_task(prober(start + 3600, probes, lambda: phase[0]))
        await asyncio.sleep(QUIET_PHASE)
        phase[0] = "flood"
        flood_start = time.monotonic()
        await flood(counts, flood_latencies)
        results["flood seconds"] = round(time.monotonic() - flood_start, 1)
        phase[0] = "after"
        await asyncio.sleep(2)
        for t in tricklers + [probe]:
            t.cancel()
        await asyncio.gather(*tricklers, probe, return_exceptions=True)

    asyncio.run(attack())
    results["stuck add still waiting at the end"] = stuck_thread.is_alive()

    # The hung central server lets go; everything started is done with.
    central.release.set()
    stuck_thread.join(SETTLE_LIMIT + 130)
    t0 = time.monotonic()
    settled = None
    while time.monotonic() - t0 < SETTLE_LIMIT:
        s = sample(PID)
        if s and s[0] <= baseline[0] and s[1] <= baseline[1]:
            settled = time.monotonic() - t0
            break
        time.sleep(0.5)
    end_sample = sample(PID)

    # The trickling central server: an add whose page arrives at a byte every 5 s.
    t0 = time.monotonic()
    outcome, seconds, reply = asyncio.run(exchange(post_add("slow"), "127.0.0.250",
                                                   SLOW_ADD_LIMIT))
    results["slow add seconds"] = round(seconds, 1)
    results["slow add reply"] = describe(outcome, reply)
    results["slow add bytes trickled"] = central.slow_bytes
    samples_stop.set()
    central.stop.set()

    answered = sum(v for (n, o), v in counts.items() if o == "answered")
    closed = sum(v for (n, o), v in counts.items() if o == "closed")
    failed = sum(v for (n, o), v in counts.items() if o == "failed")
    results["requests"] = REQUESTS
    results["concurrency"] = CONCURRENCY
    results["answered"] = answered
    results["closed without reply"] = closed
    results["failed (no connection or no answer in 30 s)"] = failed
    for (name, outcome), v in sorted(counts.items()):
        if outcome != "answered":
            results[f"  {name}: {outcome}"] = v
    if flood_latencies:
        lat = sorted(flood_latencies)
        results["flood latency median ms"] = round(statistics.median(lat) * 1000, 1)
        results["flood latency p99 ms"] = round(lat[int(len(lat) * 0.99) - 1] * 1000, 1)
        results["flood latency max ms"] = round(lat[-1] * 1000, 1)
    for label in ("quiet", "flood"):
        ps = [s for l, s in probes if l == label]
        if ps:
            results[f"probe from {PROBE_FROM} during {label}: count"] = len(ps)
            results[f"probe from {PROBE_FROM} during {label}: max ms"] = round(max(ps) * 1000, 1)
            results[f"probe from {PROBE_FROM} during {label}: median ms"] = round(
                statistics.median(ps) * 1000, 1)
    results["tricklers"] = TRICKLERS
    for k, v in trickle_stats.items():
        results[f"trickler {k}"] = round(v, 1) if isinstance(v, float) else v
    if "result" in stuck:
        o, s, r = stuck["result"]
        results["stuck add ended after s"] = round(s, 1)
        results["stuck add reply"] = describe(o, r)
    results["baseline threads"], results["baseline fds"] = baseline
    results["peak threads"], results["peak fds"] = peak
    if end_sample:
        results["end threads"], results["end fds"] = end_sample
    results["back to baseline after s"] = round(settled, 1) if settled is not None else "no"
    with open(RESULT, "w") as f:
        for k, v in results.items():
            f.write(f"{k}={v}\n")
    for k, v in results.items():
        print(f"{k:55} {v}")


if __name__ == "__main__":
    main()
