"""Documents for bench/soak: many large files made from (file id, offset), faults at random.

  /soak/ID/SIZE/GEN/NAME        SIZE bytes of file ID (see soak_bytes), with byte ranges. GEN tells
                                two fetches of one file apart in the statistics only.
  /soak-moved/ID/SIZE/GEN/NAME  where a faulty redirection leads: 404
  /soak-stats                   JSON: bytes served, bytes served again (already sent once for the same
                                ID and GEN), requests and faults of each kind

Each request of a /soak/ document meets at most one fault, drawn at random with the share given by
VIREO_SOAK_FAULTS (default 0.1; 0 turns them off): the connection cut after a random share of the
body, 500, a redirection to a 404, a redirection that leads back to the document, the range ignored
(200 with the whole document), or a stall of 1-6 seconds after part of the body.
VIREO_SOAK_RATE (bytes per second, 0: unlimited) limits the bytes of all soak documents together.
Nothing is stored: every byte is computed when it is sent.
"""

import hashlib
import json
import os
import random
import struct
import threading
import time


BLOCK = 64 * 1024
# No stretch of the pattern repeats inside a block: data written a few bytes, a buffer or a block off
# its place never compares equal to the bytes that belong there.
_BASE = hashlib.shake_256(b"vireo soak").digest(BLOCK)
_tables = [bytes((i ^ key) for i in range(256)) for key in range(256)]


def soak_block(file_id, index):
    """Block `index` (64 KiB) of file `file_id`: a fixed pattern XOR-ed with a key of both, its first
    16 bytes the id and the index, so no two blocks of any files are alike."""
    key = (index * 131 + file_id * 29 + 7) & 0xFF
    data = _BASE.translate(_tables[key])
    return struct.pack("<QQ", file_id, index) + data[16:]


def soak_bytes(file_id, offset, length):
    out = bytearray()
    while length > 0:
        index, start = divmod(offset, BLOCK)
        take = min(length, BLOCK - start)
        out += soak_block(file_id, index)[start:start + take]
        offset += take
        length -= take
    return bytes(out)


class _Bucket:
    """One limit for all soak documents together."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.next_free = time.monotonic()

    def take(self, n):
        if self.rate <= 0:
            return
        with self.lock:
            now = time.monotonic()
            start = max(now, self.next_free)
            self.next_free = start + n / self.rate
            # A long idle time gives no burst beyond a tenth of a second.
            if self.next_free < now - 0.1:
                self.next_free = now - 0.1
        delay = start - now
        if delay > 0:
            time.sleep(delay)


class _Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.sent = 0
        self.again = 0
        self.again_ignored_range = 0
        self.requests = 0
        self.faults = {}
        self.served = {}  # (id, gen) -> sorted list of [start, end) already sent

    def record(self, key, start, end, ignored_range):
        with self.lock:
            self.sent += end - start
            spans = self.served.setdefault(key, [])
            overlap = 0
            for a, b in spans:
                lo, hi = max(a, start), min(b, end)
                if lo < hi:
                    overlap += hi - lo
            self.again += overlap
            if ignored_range:
                self.again_ignored_range += overlap
            spans.append([start, end])
            spans.sort()
            merged = []
            for a, b in spans:
                if merged and a <= merged[-1][1]:
                    merged[-1][1] = max(merged[-1][1], b)
                else:
                    merged.append([a, b])
            self.served[key] = merged

    def fault(self, name):
        with self.lock:
            self.requests += 1
            if name:
                self.faults[name] = self.faults.get(name, 0) + 1

    def json(self):
        with self.lock:
            return json.dumps({"sent": self.sent, "again": self.again,
                               "again_ignored_range": self.again_ignored_range,
                               "requests": self.requests, "faults": self.faults})


FAULTS = ["cut", "status500", "redirect404", "redirect", "ignore_range", "stall"]


def register(server):
    import sys

    Response = sys.modules["__main__"].Response
    share = float(os.environ.get("VIREO_SOAK_FAULTS", "0.1") or 0)
    bucket = _Bucket(float(os.environ.get("VIREO_SOAK_RATE", "0") or 0))
    stats = _Stats()
    rnd = random.Random(int(os.environ.get("VIREO_SOAK_SEED", "0") or 0) or None)
    rnd_lock = threading.Lock()

    def document(req, file_id, size, gen, name):
        file_id, size = int(file_id), int(size)
        with rnd_lock:
            fault = rnd.choice(FAULTS) if share > 0 and rnd.random() < share else None
            cut_at = rnd.randint(1, max(1, size // 2))
            stall = rnd.uniform(1, 6)
        if req.method != "GET" and fault in ("cut", "stall", "ignore_range"):
            fault = None
        stats.fault(fault)
        where = "/%d/%d/%s/%s" % (file_id, size, gen, name)
        if fault == "status500":
            return Response("<html><body>Internal Server Error</body></html>", status=500,
                            reason="Internal Server Error")
        if fault in ("redirect404", "redirect"):
            target = ("/soak-moved" if fault == "redirect404" else "/soak") + where
            if req.handler.path.startswith("http"):
                target = "http://" + req.host + target
            return Response("", status=302, reason="Found", headers=[("Location", target)])
        q = req.query
        if fault == "cut":
            q["cut"] = str(cut_at)
        elif fault == "stall":
            q["stall"] = "%.2f" % stall
            q["stall_after"] = str(cut_at)
        elif fault == "ignore_range":
            q["ignore_range"] = "1"
        ignored = fault == "ignore_range"

        def produce(offset, length):
            bucket.take(length)
            stats.record((file_id, gen), offset, offset + length, ignored)
            return soak_bytes(file_id, offset, length)

        return Response(content_type="application/octet-stream", ranged=True, total=size, producer=produce)

    def moved(req, *_):
        return Response("<html><body>Not Found</body></html>", status=404, reason="Not Found")

    def report(req):
        return Response(stats.json(), content_type="application/json")

    server.route(r"/soak/(\d+)/(\d+)/(\d+)/([^/]+)", document)
    server.route(r"/soak-moved/(\d+)/(\d+)/(\d+)/([^/]+)", moved)
    server.route(r"/soak-stats", report)
