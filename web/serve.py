#!/usr/bin/env python3
"""Serves the analysis page as web/build.sh builds it (build-web/site/), with the engine
package under /engine/ and the headers that make the page cross-origin isolated, which
WebAssembly threads need. Static files only; nothing is fetched from elsewhere. (Any static server of build-web/site/ serves
the page without them: it then runs the one-thread engine.)"""
import argparse
import functools
import http.server
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Handler(http.server.SimpleHTTPRequestHandler):
    engine_dir = ""

    def translate_path(self, path):
        route = path.split("?", 1)[0].split("#", 1)[0]
        if route.startswith("/engine/"):
            name = os.path.basename(route)
            return os.path.join(self.engine_dir, name)
        return super().translate_path(path)

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=8000, help="0 picks a free port")
    parser.add_argument("--site", default=os.path.join(HERE, "..", "build-web", "site"),
                        help="the directory of the built page (default: build-web/site)")
    parser.add_argument("--engine", default=os.path.join(HERE, "..", "build-web", "package"),
                        help="the directory of the built package (default: build-web/package)")
    args = parser.parse_args()
    Handler.extensions_map[".wasm"] = "application/wasm"
    Handler.engine_dir = os.path.abspath(args.engine)
    handler = functools.partial(Handler, directory=os.path.abspath(args.site))
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    except OSError as error:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{args.port}: {error.strerror}"
                 " (another port: --port N)")
    with server:
        print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
