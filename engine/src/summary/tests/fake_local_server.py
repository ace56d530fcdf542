#!/usr/bin/env python3
"""A loopback stand-in for Ollama and llama.cpp's llama-server.

Usage: fake_local_server.py PORT CONFIG.json LOG.jsonl

The config file is re-read on every request, so a test can change the
behaviour while the server runs. Every request is appended to the log as one
JSON line {"method", "path", "body"}.

Config keys (all optional):
  "kind": "ollama" | "llamacpp"
  Ollama: "tags" (list of model entries), "show" (name -> answer object),
    "show_delay" (seconds per /api/show), "show_delays" (name -> seconds),
    "ps" (list of running models),
    "chat" (list of replies used in turn, the last one repeated),
    "refuse_num_ctx" ({"status", "body"}: answer any chat that sends num_ctx),
    "overflow_over" (chat user text longer than this many bytes gets
    {"status": 400, "error": "prompt too long"}), "chat_delay" (seconds).
  llama.cpp: "models" (the /v1/models data list), "props" (object),
    "completions" (list of replies, like "chat").
  A reply: {"status": 200, "json": {...}} or {"status": 500, "text": "..."};
  "echo": true makes the content "note <n>" with n the user text length.
  Any path in "raw" (path -> reply) is answered from there first.
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
CONFIG = sys.argv[2]
LOG = sys.argv[3]
lock = threading.Lock()
counters = {}


def config():
    try:
        with open(CONFIG) as f:
            return json.load(f)
    except Exception:
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, payload, is_json=True):
        data = (json.dumps(payload) if is_json else payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json" if is_json else "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def reply(self, r, user_text=""):
        if r.get("delay"):
            time.sleep(r["delay"])
        status = r.get("status", 200)
        if "text" in r:
            self.send(status, r["text"], is_json=False)
            return
        body = json.loads(json.dumps(r.get("json", {})))
        if r.get("echo"):
            note = "note %d" % len(user_text.encode())
            if "message" in body:
                body["message"]["content"] = note
            if "choices" in body and body["choices"]:
                body["choices"][0]["message"]["content"] = note
        self.send(status, body)

    def take(self, key, replies):
        with lock:
            i = counters.get(key, 0)
            counters[key] = i + 1
        return replies[min(i, len(replies) - 1)]

    def handle_any(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw else None
        except Exception:
            body = raw.decode(errors="replace")
        with lock:
            with open(LOG, "a") as f:
                f.write(json.dumps({"method": method, "path": self.path, "body": body}) + "\n")
        cfg = config()
        if self.path in cfg.get("raw", {}):
            self.reply(cfg["raw"][self.path])
            return
        kind = cfg.get("kind", "ollama")
        if kind == "ollama":
            if self.path == "/api/tags":
                self.send(200, {"models": cfg.get("tags", [])})
            elif self.path == "/api/show":
                name = (body or {}).get("model", "")
                delay = cfg.get("show_delays", {}).get(name, cfg.get("show_delay", 0))
                if delay:
                    time.sleep(delay)
                shows = cfg.get("show", {})
                if name in shows:
                    self.send(200, shows[name])
                else:
                    self.send(404, {"error": "model not found"})
            elif self.path == "/api/ps":
                self.send(200, {"models": cfg.get("ps", [])})
            elif self.path == "/api/chat":
                if cfg.get("chat_delay"):
                    time.sleep(cfg["chat_delay"])
                user = ""
                for m in (body or {}).get("messages", []):
                    if m.get("role") == "user":
                        user = m.get("content", "")
                refuse = cfg.get("refuse_num_ctx")
                if refuse and "num_ctx" in (body or {}).get("options", {}):
                    self.send(refuse.get("status", 500), refuse.get("body", ""), is_json=False)
                    return
                over = cfg.get("overflow_over")
                if over is not None and len(user.encode()) > over:
                    self.send(400, {"error": "prompt too long"})
                    return
                self.reply(self.take("chat", cfg.get("chat", [{"json": {}}])), user)
            else:
                self.send(404, {"error": "not found"})
        else:
            if self.path == "/v1/models":
                self.send(200, {"object": "list", "data": cfg.get("models", [])})
            elif self.path == "/props":
                self.send(200, cfg.get("props", {}))
            elif self.path == "/v1/chat/completions":
                user = ""
                for m in (body or {}).get("messages", []):
                    if m.get("role") == "user":
                        user = m.get("content", "")
                self.reply(self.take("completions", cfg.get("completions", [{"json": {}}])), user)
            else:
                self.send(404, {"error": "not found"})

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
server.handle_error = lambda request, address: None
print("ready", flush=True)
server.serve_forever()
