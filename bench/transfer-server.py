#!/usr/bin/env python3
"""A 127.0.0.1 server for the transfer figures: GET /big sends FILE, GET /small 1 KiB, and any
POST or PUT reads its body and answers 200. Usage: transfer-server.py PORT FILE"""
import os
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path == "/big":
            size = os.path.getsize(sys.argv[2])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with open(sys.argv[2], "rb") as f:
                os.sendfile(self.wfile.fileno(), f.fileno(), 0, size)
        else:
            body = b"x" * 1024
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def do_POST(self):
        left = int(self.headers.get("Content-Length", "0"))
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    do_PUT = do_POST


ThreadingHTTPServer.request_queue_size = 256
ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
