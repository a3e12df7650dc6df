"""A writable pyftpdlib server for one user that notes every login try.

Usage: ftp_login_server.py PORT FOLDER USER PASSWORD RECORD
Each try appends "ok USER" or "failed USER" to RECORD (never a password),
each connection "connected" before it.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    port, folder, user, password, record = sys.argv[1:6]

    def note(text):
        with open(record, "a") as out:
            out.write(text + "\n")

    class Handler(FTPHandler):
        def on_connect(self):
            note("connected")

        def on_login(self, username):
            note("ok " + username)

        def on_login_failed(self, username, password):
            note("failed " + username)

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, folder, perm="elradfmwMT")
    Handler.authorizer = authorizer
    # A refused login is answered at once, within the tests' short reply limits.
    Handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", int(port)), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
