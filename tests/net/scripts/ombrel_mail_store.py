"""Mail handler for aiosmtpd that keeps every received mail in a folder."""
import json
import os


class Store:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "mail%03d" % self.count)
        with open(base + ".env", "w") as out:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "tls": session.ssl is not None,
                       "login": session.authenticated}, out)
        with open(base + ".part", "wb") as out:
            out.write(envelope.original_content)
        os.rename(base + ".part", base + ".eml")
        return "250 OK stored"
