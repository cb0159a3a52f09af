"""Loopback stand-in for the template, mail and merge web services.

templatestub.py FOLDER [CERT KEY]: serves (over https with CERT and KEY) on 127.0.0.1 at a free port (written to FOLDER/port),
answers from FOLDER/routes.json ({"GET /templates": {"status": 200, "body": ...}}; a
body that is not a string is sent as JSON; a missing route answers 404) and appends
every request (method, path, query, headers, body) as one JSON line to
FOLDER/requests.jsonl (a multipart body also as "parts", read by Python's email
package: name, filename, type and data of each part). routes.json is read again for every request, so a test can
change the answers while the stub runs. A route may also say "delay" (seconds to wait
before answering), "drop" (true: close the connection without an answer) or "repeat"
(the body is sent that many times over, streamed, without a length).
"""
import email
import email.policy
import http.server
import json
import os
import sys
import time
import urllib.parse

FOLDER = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle_any(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": url.path,
            "rawpath": url.path if not url.query else url.path + "?" + url.query,
            "query": urllib.parse.parse_qs(url.query, keep_blank_values=True),
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        ctype = self.headers.get("Content-Type", "")
        if ctype.startswith("multipart/"):
            msg = email.message_from_bytes(
                b"Content-Type: " + ctype.encode("latin-1") + b"\r\n\r\n" + body, policy=email.policy.default)
            record["parts"] = [
                {
                    "name": p.get_param("name", header="content-disposition"),
                    "filename": p.get_filename(),
                    "type": p.get_content_type(),
                    "data": (p.get_payload(decode=True) or b"").decode("utf-8", "replace"),
                }
                for p in msg.iter_parts()
            ]
        with open(os.path.join(FOLDER, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        with open(os.path.join(FOLDER, "routes.json"), encoding="utf-8") as f:
            routes = json.load(f)
        route = routes.get(self.command + " " + url.path)
        if route is not None and route.get("delay"):
            time.sleep(route["delay"])
        if route is not None and route.get("drop"):
            self.close_connection = True
            return
        if route is not None and route.get("repeat"):
            chunk = route.get("body", "").encode("utf-8")
            self.send_response(route.get("status", 200))
            self.send_header("Content-Type", route.get("type", "application/json"))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                for _ in range(route["repeat"]):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        if route is None:
            status, reason, payload, ctype = 404, "Not Found", b"no such route", "text/plain"
        else:
            status = route.get("status", 200)
            reason = route.get("reason")
            data = route.get("body", "")
            if isinstance(data, str):
                payload, ctype = data.encode("utf-8"), route.get("type", "text/html")
            else:
                payload, ctype = json.dumps(data).encode("utf-8"), "application/json"
        self.send_response(status, reason)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = do_POST = do_PUT = do_DELETE = handle_any

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    import ssl

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(FOLDER, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(FOLDER, "port.tmp"), os.path.join(FOLDER, "port"))
server.serve_forever()
