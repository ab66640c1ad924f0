#!/usr/bin/env python3
"""Serves the demo frontend on 127.0.0.1 for ./scripts/run.sh.

POST /__demo_loaded is the page saying it has rendered; the server then touches the file
given with --ready-file, so a script can wait for it.
"""
import argparse
import functools
import http.server
import pathlib


class Handler(http.server.SimpleHTTPRequestHandler):
    ready_file = None

    def do_POST(self):
        if self.path == "/__demo_loaded":
            if self.ready_file:
                pathlib.Path(self.ready_file).touch()
            self.send_response(204)
            self.end_headers()
        else:
            self.send_error(404)

    def log_message(self, fmt, *args):  # quiet: run.sh prints what matters
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8092)
    parser.add_argument("--root", required=True)
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    Handler.ready_file = args.ready_file
    handler = functools.partial(Handler, directory=args.root)
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
