"""An HTTP camera on 127.0.0.1 whose stream ends: it sends one JPEG picture
as a multipart stream of unknown length, count times at 25 a second, then
closes the connection, as a camera does that is switched off or restarts.

Usage: mjpeg_ends.py PORT JPEG COUNT
"""
import socket
import sys
import time

port, picture, count = int(sys.argv[1]), open(sys.argv[2], "rb").read(), int(sys.argv[3])
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(4)
while True:
    client, _ = listener.accept()
    client.recv(65536)
    try:
        client.sendall(b"HTTP/1.0 200 OK\r\n"
                       b"Content-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n")
        for _ in range(count):
            client.sendall(b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n"
                           % len(picture) + picture + b"\r\n")
            time.sleep(0.04)
    except OSError:
        pass
    client.close()
