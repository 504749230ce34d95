#!/usr/bin/env python3
"""The project's test web server.

Serves on 127.0.0.1 only, as an origin and as an HTTP proxy (a request line with an absolute address
is routed by that address's host and path), so tests can point the program's real site addresses at it
through http_proxy.

Started by the tests:  python3 testserver.py [--root DIR] [--port N]
As the demo video site (scripts/run --demo; see handlers/demo.py):
  python3 testserver.py --demo DIR [--demo-seconds S] [--demo-rate BPS] [--demo-lazy]
It prints "PORT <n>" on its first line of output once it listens, and runs until its standard
input closes (the tests hold a pipe to it; by hand: `sleep infinity | python3 testserver.py`); the
demo site also ends when its parent process does.

Built-in routes (any host):
  /files/NAME        a file under --root, with byte ranges
  /gen/SIZE[/NAME]   SIZE bytes of deterministic content (see generated_bytes), with byte ranges
  /text              the query's `body` as text (with `charset` in Content-Type and encoding; `encode`
                     names another encoding than the label)
  /zero              a body with a zero byte in the middle: "before\\0after"
  /_log              JSON list of the requests seen so far; /_log/clear empties it
  /_release/NAME     lets every request held under NAME go on (and later ones pass at once)

Faults, as query parameters of any served document (the query stays part of the address):
  status=404[&reason=Text]   answer with that status and reason phrase (and a small HTML page)
  no_reason=1                a status line without reason phrase, as HTTP/2 answers have none
  fail_times=K               apply `status` only to the first K requests of this address
  redirect=N                 a chain of N redirections (302) before the document
  ignore_range=1             answer a range request with 200 and the whole document
  no_accept_ranges=1         leave out "Accept-Ranges: bytes"
  no_length=1                leave out Content-Length (the connection closes at the end)
  chunked=1                  send the body with Transfer-Encoding: chunked (no Content-Length)
  cut=N | cut=rand:MAX       close the connection after N body bytes (random 1..MAX per request)
  cut_times=K                cut only the first K requests of this address
  stall=S                    wait S seconds after the headers before the body
  stall_after=N              with stall: send N body bytes first
  hold_body=NAME             send `stall_after` body bytes (default 0), then nothing until
                             /_release/NAME is asked for (at most 60 s)
  rate=BPS                   send at most BPS bytes per second
  charset=NAME               add "; charset=NAME" to the Content-Type
  hold=NAME                  answer nothing until /_release/NAME is asked for (at most 60 s)

Further routes live in handlers/*.py: each module defines register(server), which calls
server.route(path_regex, function, host=host_regex) for what it serves. A route function receives the
Request and returns a Response (or None to fall through to the next route).
"""

import argparse
import hashlib
import importlib.util
import json
import os
import pathlib
import random
import re
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GEN_BLOCK = hashlib.sha256(b"vireo").digest() * 2048  # 64 KiB
_gen_tables = {}


def generated_bytes(offset, length):
    """Bytes [offset, offset+length) of the generated document: the 64 KiB block repeated, each copy
    XOR-ed with its index modulo 256. Tests compute the same bytes to check downloads."""
    out = bytearray()
    block_size = len(GEN_BLOCK)
    while length > 0:
        index, start = divmod(offset, block_size)
        key = index & 0xFF
        table = _gen_tables.get(key)
        if table is None:
            table = bytes((i ^ key) for i in range(256))
            _gen_tables[key] = table
        take = min(length, block_size - start)
        out += GEN_BLOCK[start:start + take].translate(table)
        offset += take
        length -= take
    return bytes(out)


class Request:
    def __init__(self, handler, host, path, query):
        self.handler = handler
        self.method = handler.command
        self.host = host
        self.path = path
        self.query = query  # dict of first values
        self.raw_query = handler._raw_query
        self.headers = handler.headers
        self.server = handler.server.app

    def arg(self, name, default=None):
        return self.query.get(name, default)


class Response:
    def __init__(self, body=b"", status=200, reason=None, content_type="text/html", headers=None,
                 ranged=False, total=None, producer=None):
        self.body = body.encode("utf-8") if isinstance(body, str) else body
        self.status = status
        self.reason = reason
        self.content_type = content_type
        self.headers = list(headers or [])
        self.ranged = ranged  # honour Range requests
        self.total = len(self.body) if total is None else total
        self.producer = producer  # producer(offset, length) -> bytes, instead of body


class App:
    def __init__(self, root):
        self.root = pathlib.Path(root).resolve() if root else None
        self.routes = []  # (host_regex or None, path_regex, fn)
        self.log = []
        self.log_lock = threading.Lock()
        self.counters = {}
        self.counter_lock = threading.Lock()
        self.holds = {}
        self.hold_lock = threading.Lock()

    def route(self, path_regex, fn, host=None):
        self.routes.append((re.compile(host, re.I) if host else None, re.compile(path_regex), fn))

    def count(self, key):
        """How many requests of this key came before this one."""
        with self.counter_lock:
            n = self.counters.get(key, 0)
            self.counters[key] = n + 1
            return n

    def _hold_event(self, name):
        with self.hold_lock:
            event = self.holds.get(name)
            if event is None:
                event = self.holds[name] = threading.Event()
            return event

    def hold(self, name, timeout=60):
        """Blocks the calling request until /_release/NAME (or the timeout)."""
        self._hold_event(name).wait(timeout)

    def release(self, name):
        self._hold_event(name).set()

    def dispatch(self, req):
        for host_re, path_re, fn in self.routes:
            if host_re is not None and not host_re.fullmatch(req.host or ""):
                continue
            m = path_re.fullmatch(req.path)
            if not m:
                continue
            resp = fn(req, *m.groups())
            if resp is not None:
                return resp
        return Response("<html><body>Not Found</body></html>", status=404, reason="Not Found")


def builtin_routes(app):
    def files(req, name):
        if app.root is None:
            return None
        target = (app.root / urllib.parse.unquote(name)).resolve()
        if app.root not in target.parents or not target.is_file():
            return None
        size = target.stat().st_size

        def produce(offset, length, target=target):
            with open(target, "rb") as f:
                f.seek(offset)
                return f.read(length)

        return Response(content_type="application/octet-stream", ranged=True, total=size, producer=produce)

    def gen(req, size, _name):
        return Response(content_type="application/octet-stream", ranged=True, total=int(size),
                        producer=generated_bytes)

    def text(req):
        encoding = req.arg("encode") or req.arg("charset")
        body = req.arg("body", "")
        data = body.encode(encoding) if encoding else body.encode("utf-8")
        return Response(data, content_type="text/html")

    def zero(req):
        return Response(b"before\x00after", content_type="text/plain")

    def log(req, clear):
        with app.log_lock:
            if clear:
                app.log.clear()
                return Response("[]", content_type="application/json")
            return Response(json.dumps(app.log), content_type="application/json")

    def release(req, name):
        app.release(urllib.parse.unquote(name))
        return Response("released", content_type="text/plain")

    app.route(r"/files/(.+)", files)
    app.route(r"/gen/(\d+)(?:/(.*))?", gen)
    app.route(r"/text", text)
    app.route(r"/zero", zero)
    app.route(r"/_log(/clear)?", log)
    app.route(r"/_release/(.+)", release)


def load_handlers(app):
    folder = pathlib.Path(__file__).resolve().parent / "handlers"
    for path in sorted(folder.glob("*.py")):
        spec = importlib.util.spec_from_file_location("vireo_handler_" + path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        if hasattr(module, "register"):
            module.register(app)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VireoTest/1.0"

    def log_message(self, fmt, *args):
        pass

    def do_HEAD(self):
        self.handle_any()

    def do_GET(self):
        self.handle_any()

    def do_POST(self):
        self.handle_any()

    def handle_any(self):
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            parts = urllib.parse.urlsplit(target)
            host = parts.hostname or ""
        else:
            parts = urllib.parse.urlsplit("http://local" + target)
            host = (self.headers.get("Host") or "").split(":")[0]
        path = parts.path or "/"
        self._raw_query = parts.query
        query = {k: v[0] for k, v in urllib.parse.parse_qs(parts.query, keep_blank_values=True).items()}
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        req = Request(self, host, path, query)
        with self.server.app.log_lock:
            if path not in ("/_log", "/_log/clear") and not path.startswith("/_release/"):
                self.server.app.log.append({"method": self.command, "host": host, "path": path,
                                            "query": parts.query, "range": self.headers.get("Range"),
                                            "agent": self.headers.get("User-Agent"),
                                            "version": self.request_version,
                                            "peer": self.client_address[1]})
        try:
            resp = self.server.app.dispatch(req)
            self.send(req, resp, host + path + "?" + parts.query)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def send(self, req, resp, key):
        q = req.query
        app = self.server.app
        if "hold" in q:
            app.hold(q["hold"])
        redirect = int(q.get("redirect", "0") or 0)
        if redirect > 0:
            rest = dict(q)
            rest["redirect"] = str(redirect - 1)
            location = req.path + "?" + urllib.parse.urlencode(rest)
            if self.path.startswith("http"):
                location = "http://" + req.host + location
            self.send_response(302, "Found")
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in q:
            fail_times = q.get("fail_times")
            if fail_times is None or app.count("status:" + key) < int(fail_times):
                status = int(q["status"])
                reason = q.get("reason") or self.responses.get(status, ("Error",))[0]
                resp = Response("<html><body><h1>%d %s</h1></body></html>" % (status, reason),
                                status=status, reason=reason)

        total = resp.total
        start, end = 0, total - 1
        status = resp.status
        rng = self.headers.get("Range")
        partial = False
        if resp.ranged and rng and status == 200 and not q.get("ignore_range"):
            m = re.fullmatch(r"bytes=(\d*)-(\d*)", rng.strip())
            if m:
                if m.group(1):
                    start = int(m.group(1))
                    end = int(m.group(2)) if m.group(2) else total - 1
                else:
                    start = max(0, total - int(m.group(2)))
                end = min(end, total - 1)
                if start >= total or start > end:
                    self.send_response(416, "Requested Range Not Satisfiable")
                    self.send_header("Content-Range", "bytes */%d" % total)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                partial = True
                status = 206
        length = end - start + 1 if total > 0 else 0

        self.send_response(status, "" if q.get("no_reason") else resp.reason)
        ctype = resp.content_type
        if q.get("charset"):
            ctype += "; charset=" + q["charset"]
        self.send_header("Content-Type", ctype)
        if resp.ranged and not q.get("no_accept_ranges"):
            self.send_header("Accept-Ranges", "bytes")
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, total))
        chunked = bool(q.get("chunked")) and self.request_version != "HTTP/1.0"
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        elif q.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        for name, value in resp.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return

        cut = None
        if "cut" in q:
            cut_times = q.get("cut_times")
            if cut_times is None or app.count("cut:" + key) < int(cut_times):
                spec = q["cut"]
                if spec.startswith("rand:"):
                    cut = random.randint(1, max(1, int(spec[5:])))
                else:
                    cut = int(spec)
        stall = float(q.get("stall", "0") or 0)
        stall_after = int(q.get("stall_after", "0") or 0)
        hold_body = q.get("hold_body")
        rate = int(q.get("rate", "0") or 0)

        sent = 0
        chunk = 64 * 1024
        if rate:
            chunk = max(1, min(chunk, rate // 10))
        began = time.monotonic()
        stalled = False
        while sent < length:
            if (stall or hold_body) and not stalled and sent >= stall_after:
                stalled = True
                self.wfile.flush()
                if hold_body:
                    app.hold(hold_body)
                else:
                    time.sleep(stall)
            take = min(chunk, length - sent)
            if (stall or hold_body) and not stalled:
                take = min(take, stall_after - sent)
            if cut is not None:
                take = min(take, cut - sent)
                if take <= 0:
                    break
            data = resp.producer(start + sent, take) if resp.producer else resp.body[start + sent:start + sent + take]
            if chunked:
                data = b"%x\r\n%s\r\n" % (len(data), data)
            self.wfile.write(data)
            sent += take
            if rate:
                due = began + sent / rate
                delay = due - time.monotonic()
                if delay > 0:
                    self.wfile.flush()
                    time.sleep(delay)
        if chunked and (cut is None or sent >= length):
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()
        if cut is not None and sent < length:
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64


def main():
    parent = os.getppid()  # before "PORT n" is printed, after which the parent may go on or end
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=None)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--demo", metavar="DIR", default=None,
                        help="run as the demo video site, its clips made into (and kept in) DIR")
    parser.add_argument("--demo-seconds", type=int, default=6, help="length of a demo clip")
    parser.add_argument("--demo-rate", type=int, default=16000,
                        help="bytes per second and request of a demo clip (0: unpaced)")
    parser.add_argument("--demo-lazy", action="store_true",
                        help="make each demo clip when it is first asked for, not all at start")
    args = parser.parse_args()
    app = App(args.root)
    app.demo_dir = args.demo
    app.demo_seconds = max(1, args.demo_seconds)
    app.demo_rate = max(0, args.demo_rate)
    app.demo_pregenerate = not args.demo_lazy
    load_handlers(app)
    builtin_routes(app)
    server = Server(("127.0.0.1", args.port), Handler)
    server.app = app
    print("PORT %d" % server.server_address[1], flush=True)

    def finish():
        if app.demo is not None:
            app.demo.close()
        os._exit(0)

    # Ends with its parent: a closed stdin means the test process is gone.
    threading.Thread(target=lambda: (sys.stdin.read(), finish()), daemon=True).start()
    if app.demo is not None:
        # The demo site also ends when the program it serves (its parent) ends while a child of that
        # program (a player, a file manager) still holds the write end of its stdin.
        def watch_parent():
            while os.getppid() == parent:
                time.sleep(0.2)
            finish()

        threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
