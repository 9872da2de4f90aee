#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The Nimbrel developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Serves the page's folder on 127.0.0.1, as a web server should serve it.

Each file goes with its type (application/wasm for the program, which browsers compile as it
arrives only with that type), and as its brotli or gzip twin where the browser takes that.
Only files are served: no folder listings. Port 0 takes a free port. The first line printed
is the page's address.
"""
import argparse
import http.server
import os
import sys
from pathlib import Path

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
}
# The encodings, best first, and the suffix of the twin that holds each.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


class PageHandler(http.server.SimpleHTTPRequestHandler):
    quiet = False

    def send_head(self):
        path = Path(self.translate_path(self.path))
        if path.is_dir():
            path = path / "index.html"
        if not path.is_file() or path.suffix not in TYPES:
            self.send_error(404, "Not found")
            return None
        accepted = {part.split(";")[0].strip()
                    for part in self.headers.get("Accept-Encoding", "").split(",")}
        encoding, body = None, path
        for name, suffix in ENCODINGS:
            twin = path.with_name(path.name + suffix)
            if name in accepted and twin.is_file():
                encoding, body = name, twin
                break
        try:
            file = open(body, "rb")
        except OSError:
            self.send_error(404, "Not found")
            return None
        stat = os.fstat(file.fileno())
        self.send_response(200)
        self.send_header("Content-Type", TYPES[path.suffix])
        self.send_header("Content-Length", str(stat.st_size))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Vary", "Accept-Encoding")
        # Always asked again, so that a new build is seen at once; the service worker keeps
        # the page for when there is no network.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Last-Modified", self.date_time_string(int(stat.st_mtime)))
        self.send_header("X-Content-Type-Options", "nosniff")
        self.end_headers()
        return file

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("folder", type=Path)
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    args = parser.parse_args()
    if not (args.folder / "index.html").is_file():
        sys.exit(f"serve.py: {args.folder} holds no page (scripts/web build lays it out)")

    PageHandler.quiet = args.quiet

    def handler(*handler_args, **kwargs):
        return PageHandler(*handler_args, directory=str(args.folder), **kwargs)

    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
