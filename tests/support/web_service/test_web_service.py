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
  POST /__control/accounts  {"accounts": [{"email", "user_name", "password", "name", "id",
                             "balance"}, ...], "prices": {"preset:5": 2.5, ...}}
                            turns on the stateful account mode (see below)
  GET  /__control/accounts  the accounts as they are now (passwords left out)
  POST /__control/reset     forgets scripts, recorded requests and accounts
  GET  /__control/requests  recorded requests, oldest first; each with "open_before", the
                            service requests being answered when it arrived
  GET  /__control/open      {"open": requests being answered now, "peak": most at once
                            since the start or the last reset}
  POST /__control/shutdown  stops the service

Stateful account mode: while accounts are set, these paths answer from them unless a
script is set for the path: customer/register/, customer/login/ (e-mail or user name),
registration/get_user_info/ (by user_email or user_id), registration/set_user_info/,
clip/purchase/, presets/purchase/, presets/purchase_pack/ (the item's price, 1 unless set,
is taken from the balance; the second purchase of an item is "Already Owned").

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
        self.accounts = None   # list of dicts while the stateful mode is on
        self.prices = {}
        self.open = 0        # service requests being answered now
        self.peak_open = 0

    def reset(self):
        with self.lock:
            self.scripts.clear()
            self.requests.clear()
            self.accounts = None
            self.prices = {}
            self.peak_open = self.open

    def next_answer(self, path):
        with self.lock:
            answers = self.scripts.get(path)
            if not answers:
                return None
            return answers.pop(0) if len(answers) > 1 else answers[0]

    def record(self, entry):
        with self.lock:
            entry["open_before"] = self.open
            self.open += 1
            self.peak_open = max(self.peak_open, self.open)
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


SECRET_KEYS = ("password",)
UNCHANGEABLE_KEYS = ("password", "id", "userId", "user_id", "balance", "email", "user_email", "owned")
PURCHASES = {"/clip/purchase/": ("clip", "clip_id"),
             "/presets/purchase/": ("preset", "preset_id"),
             "/presets/purchase_pack/": ("pack", "pack_id")}


def public_account(account):
    info = {k: v for k, v in account.items() if k not in SECRET_KEYS and k != "owned"}
    info["userId"] = account["id"]
    return info


def find_account(key, value):
    for account in STATE.accounts or []:
        if value != "" and str(account.get(key, "")) == str(value):
            return account
    return None


def stateful_answer(path, fields):
    """The account mode's answer to a request, or None when the path is not one of it."""
    form = dict(fields)
    with STATE.lock:
        if STATE.accounts is None:
            return None
        if path == "/customer/register/":
            if find_account("email", form.get("email", "")) or find_account("user_name", form.get("user_name", "")):
                return {"error_message": "User Already Exists"}
            account = {"email": form.get("email", ""), "user_name": form.get("user_name", ""),
                       "password": form.get("password", ""), "name": form.get("user_name", ""),
                       "id": max([a["id"] for a in STATE.accounts] + [0]) + 1, "balance": 0.0, "owned": []}
            STATE.accounts.append(account)
            return public_account(account)
        if path == "/customer/login/":
            who = form.get("email", "")
            account = find_account("email", who) or find_account("user_name", who)
            if account is None or account.get("password") != form.get("password"):
                return {"error_message": "Invalid Login"}
            return public_account(account)
        if path == "/registration/get_user_info/":
            account = (find_account("email", form["user_email"]) if "user_email" in form
                       else find_account("id", form.get("user_id", "")))
            return public_account(account) if account else {}
        if path == "/registration/set_user_info/":
            account = find_account("email", form.get("user_email", ""))
            if account is None:
                return {"error_message": "Unknown User"}
            account.update({k: v for k, v in fields if k not in UNCHANGEABLE_KEYS})
            return {"ok": True}
        if path in PURCHASES:
            kind, field = PURCHASES[path]
            account = find_account("id", form.get("user_id", ""))
            if account is None:
                return {"error_message": "Not Logged In"}
            item = kind + ":" + form.get(field, "")
            if item in account["owned"]:
                return {"error_message": "Already Owned"}
            price = float(STATE.prices.get(item, 1.0))
            if account["balance"] < price:
                return {"error_message": "Insufficient Balance"}
            account["balance"] -= price
            account["owned"].append(item)
            return {"balance": account["balance"], field: int(form.get(field, "0") or 0)}
    return None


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
                try:
                    self.service(split, body)
                finally:
                    with STATE.lock:
                        STATE.open -= 1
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
        if command == "accounts":
            if self.command == "GET":
                with STATE.lock:
                    data = json.dumps([public_account(a) for a in STATE.accounts or []])
                return self.send_all(200, data.encode("utf-8"))
            config = json.loads(body.decode("utf-8") or "{}")
            with STATE.lock:
                STATE.accounts = []
                for a in config.get("accounts") or []:
                    account = dict(a)
                    account.setdefault("balance", 0.0)
                    account["balance"] = float(account["balance"])
                    account.setdefault("owned", [])
                    STATE.accounts.append(account)
                STATE.prices = dict(config.get("prices") or {})
            return self.send_all(200, b'{"ok":true}')
        if command == "requests":
            with STATE.lock:
                data = json.dumps(STATE.requests).encode("utf-8")
            return self.send_all(200, data)
        if command == "open":
            with STATE.lock:
                data = json.dumps({"open": STATE.open, "peak": STATE.peak_open})
            return self.send_all(200, data.encode("utf-8"))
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
            stateful = stateful_answer(split.path, fields)
            if stateful is not None:
                return self.send_all(200, json.dumps(stateful).encode("utf-8"))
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
