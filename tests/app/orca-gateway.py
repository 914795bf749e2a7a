"""A loopback gateway that answers its requests in a given order.

Usage: orca-gateway.py <port file> <answer>... with each answer an HTTP
status ("200", "500") or "drop" (the request read whole, the connection
closed without an answer: an outcome nobody can know). After the last
answer, the last is repeated. Writes the port it listens on to the file.
"""

import http.server
import sys

answers = sys.argv[2:]
count = 0


class Gateway(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global count
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        answer = answers[min(count, len(answers) - 1)]
        count += 1
        sys.stderr.write("request %d: %s\n" % (count, answer))
        if answer == "drop":
            self.close_connection = True
            return
        status = int(answer)
        body = b"OK\n" if status == 200 else b"Internal Server Error\n"
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        body = b"<html><body><p>page</p></body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Gateway)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os  # noqa: E402

os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
