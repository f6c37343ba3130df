#!/usr/bin/env python3
"""Local stand-in for the maker's web service, used by the tests and benchmarks.

Listens on 127.0.0.1 (an ephemeral port unless --port is given) and writes the port to
--port-file once it accepts connections. Every request outside /__control/ is recorded
(method, path, query, ordered form fields, multipart parts) and answered from the script
of its path; a path without a script answers 404.

Control interface (JSON bodies and answers):
  POST /__control/script    {"path": "/clip/x/", "answers": [answer, ...]}
                            answers are used in turn, the last one repeats.
      answer: {"status": 200, "body": text | "body_b64": base64, "content_type": ...,
               "headers": {name: value}, "delay_ms": 0,
               "mode": "normal" | "echo" | "stall" | "close_early",
               "partial_bytes": n, "stall_ms": ms}
        echo:        answers a JSON object of the request's fields (last value wins)
                     plus "_path", "_method" and "_seq".
        stall:       sends the headers and partial_bytes of the body, then waits
                     stall_ms (or until shutdown) and closes.
        close_early: sends the headers and partial_bytes of the body, then closes.
  POST /__control/reset     forgets scripts and recorded requests
  GET  /__control/requests  recorded requests, oldest first
  POST /__control/shutdown  stops the service

Nothing is logged: requests carry e-mails and passwords.
"""

import argparse
import base64
import json
import os
import re
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL = "/__control/"
MAX_WAIT_S = 120.0


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.scripts = {}
        self.requests = []
        self.seq = 0
        self.stopping = threading.Event()

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.requests.clear()

    def next_answer(self, path):
        with self.lock:
            answers = self.scripts.get(path)
            if not answers:
                return None
            return answers.pop(0) if len(answers) > 1 else answers[0]

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.requests.append(entry)
            return self.seq


STATE = State()


def parse_disposition(value):
    params = {}
    for m in re.finditer(r';\s*([A-Za-z0-9_*-]+)="((?:[^"\\]|\\.)*)"|;\s*([A-Za-z0-9_*-]+)=([^;\s]*)', value):
        if m.group(1):
            params[m.group(1).lower()] = m.group(2)
        else:
            params[m.group(3).lower()] = m.group(4)
    return params


def parse_multipart(body, content_type):
    m = re.search(r'boundary="?([^";]+)"?', content_type)
    if not m:
        return []
    delimiter = b"--" + m.group(1).encode("latin-1")
    parts = []
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        if chunk.startswith(b"\r\n"):
            chunk = chunk[2:]
        if chunk.endswith(b"\r\n"):
            chunk = chunk[:-2]
        head, _, data = chunk.partition(b"\r\n\r\n")
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            if ":" in line:
                k, v = line.split(":", 1)
                headers[k.strip().lower()] = v.strip()
        disposition = parse_disposition(headers.get("content-disposition", ""))
        parts.append({
            "name": disposition.get("name", ""),
            "filename": disposition.get("filename"),
            "content_type": headers.get("content-type", ""),
            "data_b64": base64.b64encode(data).decode("ascii"),
        })
    return parts


def wait(seconds):
    STATE.stopping.wait(max(0.0, min(seconds, MAX_WAIT_S)))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavrinTestService/1"

    def log_message(self, format, *args):  # noqa: A002 - silence the default access log
        pass

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_all(self, status, body, content_type="application/json", headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def dispatch(self):
        try:
            split = urllib.parse.urlsplit(self.path)
            body = self.read_body()
            if split.path.startswith(CONTROL):
                self.control(split.path[len(CONTROL):], body)
            else:
                self.service(split, body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # ---- control ------------------------------------------------------------------
    def control(self, command, body):
        if command == "ping":
            return self.send_all(200, b'{"ok":true}')
        if command == "reset":
            STATE.reset()
            return self.send_all(200, b'{"ok":true}')
        if command == "script":
            script = json.loads(body.decode("utf-8") or "{}")
            path = script.get("path", "")
            if not path.startswith("/"):
                path = "/" + path
            with STATE.lock:
                STATE.scripts[path] = list(script.get("answers") or [])
            return self.send_all(200, b'{"ok":true}')
        if command == "requests":
            with STATE.lock:
                data = json.dumps(STATE.requests).encode("utf-8")
            return self.send_all(200, data)
        if command == "shutdown":
            self.send_all(200, b'{"ok":true}')
            STATE.stopping.set()
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return None
        return self.send_all(404, b'{"error":"unknown control command"}')

    # ---- the service --------------------------------------------------------------
    def service(self, split, body):
        content_type = self.headers.get("Content-Type", "")
        fields, parts = [], []
        if content_type.lower().startswith("multipart/form-data"):
            parts = parse_multipart(body, content_type)
            fields = [[p["name"], base64.b64decode(p["data_b64"]).decode("utf-8", "replace")]
                      for p in parts if p["filename"] is None]
        elif body:
            fields = [list(kv) for kv in urllib.parse.parse_qsl(body.decode("utf-8", "replace"),
                                                                keep_blank_values=True)]
        entry = {
            "method": self.command,
            "path": split.path,
            "query": split.query,
            "query_fields": [list(kv) for kv in urllib.parse.parse_qsl(split.query, keep_blank_values=True)],
            "fields": fields,
            "parts": parts,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body_size": len(body),
            "time": time.time(),
        }
        seq = STATE.record(entry)

        answer = STATE.next_answer(split.path)
        if answer is None:
            return self.send_all(404, b'{"error":"no answer scripted"}')

        wait(answer.get("delay_ms", 0) / 1000.0)
        if STATE.stopping.is_set():
            self.close_connection = True
            return None

        mode = answer.get("mode", "normal")
        status = int(answer.get("status", 200))
        ctype = answer.get("content_type", "application/json")
        headers = answer.get("headers") or {}

        if mode == "echo":
            echoed = {k: v for k, v in (fields or entry["query_fields"])}
            echoed.update({"_path": split.path, "_method": self.command, "_seq": seq})
            return self.send_all(status, json.dumps(echoed).encode("utf-8"), ctype, headers)

        if "body_b64" in answer:
            payload = base64.b64decode(answer["body_b64"])
        elif "file" in answer:
            with open(answer["file"], "rb") as f:
                payload = f.read()
        else:
            payload = str(answer.get("body", "")).encode("utf-8")

        if mode in ("stall", "close_early"):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(payload)))
            self.send_header("Connection", "close")
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(payload[: int(answer.get("partial_bytes", 0))])
            self.wfile.flush()
            if mode == "stall":
                wait(answer.get("stall_ms", MAX_WAIT_S * 1000) / 1000.0)
            self.close_connection = True
            return None

        return self.send_all(status, payload, ctype, headers)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 64


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--error-log")
    args = parser.parse_args()

    if args.error_log:
        sys.stderr = open(args.error_log, "w", buffering=1)

    server = Server(("127.0.0.1", args.port), Handler)
    temp = args.port_file + ".tmp"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(temp, args.port_file)

    # Ends with the parent too: a test process that dies never leaves the service behind.
    parent = os.getppid()

    def watch_parent():
        while not STATE.stopping.is_set():
            if os.getppid() != parent:
                STATE.stopping.set()
                server.shutdown()
                return
            time.sleep(0.5)

    threading.Thread(target=watch_parent, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        STATE.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
