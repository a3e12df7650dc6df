"""Mail handler for aiosmtpd that keeps every received mail in a folder."""
import json
import os


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 1:
            parser.error("Store needs the folder for the mails")
        return cls(args[0])

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        # The tests' "unknown@" recipients have no mailbox here.
        if address.startswith("unknown@"):
            return "550 5.1.1 <%s>: no such mailbox" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "mail%03d" % self.count)
        # Written beside its name and renamed, as the mail below: a test that
        # sees the envelope must never read it half written.
        with open(base + ".env-part", "w") as out:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "tls": (session.ssl is not None or
                               server.transport.get_extra_info("ssl_object") is not None),
                       "login": session.authenticated}, out)
        os.rename(base + ".env-part", base + ".env")
        with open(base + ".part", "wb") as out:
            out.write(envelope.original_content)
        os.rename(base + ".part", base + ".eml")
        return "250 OK stored"
