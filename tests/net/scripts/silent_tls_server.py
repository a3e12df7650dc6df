"""TLS server that completes the handshake and then says nothing.

usage: silent_tls_server.py PORT CERTFOLDER
"""
import signal
import socket
import ssl
import sys
import threading

port, certs = int(sys.argv[1]), sys.argv[2]
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certs + "/cert.pem", certs + "/key.pem")
listener = socket.create_server(("127.0.0.1", port))
held = []


def serve():
    while True:
        client, _ = listener.accept()
        try:
            held.append(context.wrap_socket(client, server_side=True))
        except (ssl.SSLError, OSError):
            client.close()


threading.Thread(target=serve, daemon=True).start()
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
done.wait()
