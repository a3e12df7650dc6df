"""aiosmtpd server that asks for AUTH LOGIN with one user and password.

usage: smtp_auth_server.py FOLDER PORT USER PASSWORD
"""
import signal
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

from ombrel_mail_store import Store

folder, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


def check(server, session, envelope, mechanism, auth_data):
    ok = (auth_data.login.decode() == user and auth_data.password.decode() == password)
    return AuthResult(success=ok, handled=False)


class AnyCaseSMTP(SMTP):
    """Mechanism names are case-insensitive (RFC 4954); aiosmtpd wants capitals."""

    async def smtp_AUTH(self, arg):
        if arg:
            words = arg.split(None, 1)
            words[0] = words[0].upper()
            arg = " ".join(words)
        return await super().smtp_AUTH(arg)


class AnyCaseController(Controller):
    def factory(self):
        return AnyCaseSMTP(self.handler, **self.SMTP_kwargs)


controller = AnyCaseController(Store(folder), hostname="127.0.0.1", port=port,
                        authenticator=check, auth_required=True,
                        auth_require_tls=False)
controller.start()
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
done.wait()
controller.stop()
