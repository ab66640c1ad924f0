#!/usr/bin/env python3
"""An HTTPS update server for end-to-end tests, on 127.0.0.1 and a free port.

Each request is answered from DIR/routes.json, read afresh every time:
{"/latest.json": {"status": 200, "file": "latest.json"}, "/gone": {"status": 404}}.
A path without a route is answered 404. Every request path is appended to DIR/requests.log.
The chosen port is written to --port-file once the server listens.
"""
import argparse
import http.server
import json
import os
import ssl


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with open(os.path.join(args.dir, "requests.log"), "a") as log:
                log.write(self.path + "\n")
            try:
                with open(os.path.join(args.dir, "routes.json")) as f:
                    routes = json.load(f)
            except (OSError, ValueError):
                routes = {}
            route = routes.get(self.path, {"status": 404})
            status = route.get("status", 200)
            body = b""
            if "file" in route:
                with open(os.path.join(args.dir, route["file"]), "rb") as f:
                    body = f.read()
            self.send_response(status)
            if status != 204:
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if status != 204:
                self.wfile.write(body)

        def log_message(self, *unused):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
