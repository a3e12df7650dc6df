"""Multipart JPEG over HTTP on 127.0.0.1 for any number of clients at once:
one ffmpeg encodes the test picture, every client gets each picture.

Usage: mjpeg_server.py PORT WIDTHxHEIGHT FPS
"""
import http.server
import subprocess
import sys
import threading

port, size, fps = int(sys.argv[1]), sys.argv[2], sys.argv[3]
BOUNDARY = b"ffmpeg"
clients = []
clients_lock = threading.Lock()
new_picture = threading.Condition()
latest = [0, b""]


def pictures():
    encoder = subprocess.Popen(
        ["/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
         f"testsrc2=size={size}:rate={fps}", "-c:v", "mjpeg", "-q:v", "5", "-f", "mpjpeg", "-"],
        stdout=subprocess.PIPE)
    out = encoder.stdout
    while True:
        length = 0
        while True:
            line = out.readline()
            if not line:
                return
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
            if line == b"\r\n" and length:
                break
        data = out.read(length)
        out.readline()
        part = (b"--" + BOUNDARY + b"\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                str(len(data)).encode() + b"\r\n\r\n" + data + b"\r\n")
        with new_picture:
            latest[0] += 1
            latest[1] = part
            new_picture.notify_all()


class Stream(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "multipart/x-mixed-replace;boundary=" + BOUNDARY.decode())
        self.end_headers()
        seen = latest[0]
        while True:
            with new_picture:
                new_picture.wait_for(lambda: latest[0] != seen)
                seen, part = latest[0], latest[1]
            try:
                self.wfile.write(part)
            except OSError:
                return

    def log_message(self, *args):
        pass


threading.Thread(target=pictures, daemon=True).start()
http.server.ThreadingHTTPServer(("127.0.0.1", port), Stream).serve_forever()
