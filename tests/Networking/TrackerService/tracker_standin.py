#!/usr/bin/env python3
"""Stand-in for the tracker and the service host: plain HTTP on
127.0.0.1:1112, TLS on 127.0.0.1:1113 with the given certificate. Answers
from a scenario file and appends every request, whole, as one JSON line to
the record file. Run it in a network namespace of the test's own."""

import argparse
import http.server
import json
import os
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--scenario", required=True)
parser.add_argument("--record", required=True)
parser.add_argument("--ready", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()

with open(args.scenario) as f:
    scenario = json.load(f)
lock = threading.Lock()


def handler_for(port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, send_body):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
            with lock, open(args.record, "a") as record:
                record.write(json.dumps({"port": port, "method": self.command, "path": self.path, "body": body,
                                         "contentType": self.headers.get("Content-Type", "")}) + "\n")
            status, content_type, text, headers, delay = 200, "application/json", "{}", {}, 0
            if self.path == "/trackerService2.plist":
                content_type, text = "text/xml", scenario["configuration"]
                headers["Last-Modified"] = scenario["lastModified"]
            elif self.path == "/resolve":
                content_type, text = "text/plain", scenario["resolve"]
            elif self.path == "/method":
                try:
                    name = json.loads(body).get("name", "")
                except ValueError:
                    name = ""
                method = scenario.get("methods", {}).get(name, {})
                text = method.get("body", "{}")
                delay = method.get("delay", 0)
            if delay:
                time.sleep(delay)
            data = text.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for name, value in headers.items():
                self.send_header(name, value)
            self.end_headers()
            if send_body:
                self.wfile.write(data)

        def do_GET(self):
            self.answer(True)

        def do_POST(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

    return Handler


plain = http.server.ThreadingHTTPServer(("127.0.0.1", 1112), handler_for(1112))
secure = http.server.ThreadingHTTPServer(("127.0.0.1", 1113), handler_for(1113))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key, password=os.environ.get("STANDIN_KEY_PASSPHRASE"))
secure.socket = context.wrap_socket(secure.socket, server_side=True)
for server in (plain, secure):
    threading.Thread(target=server.serve_forever, daemon=True).start()
with open(args.ready, "w") as ready:
    ready.write("ready\n")
while True:
    time.sleep(3600)
