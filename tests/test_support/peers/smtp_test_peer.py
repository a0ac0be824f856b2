"""An SMTP server on 127.0.0.1 for the e-mail tests, built on aiosmtpd.

  smtp_test_peer.py starttls|smtps --cert C --key K --dir D --user U --password P

starttls: plain SMTP that refuses MAIL and AUTH until STARTTLS; smtps: TLS from the first
byte. Either way AUTH (PLAIN or LOGIN) is required and only U with P is accepted. Every mail
accepted is written to D as mail-N.eml (the DATA as received, dot-unstuffed) beside
mail-N.envelope (the MAIL FROM address, then one RCPT TO address a line), written aside and
renamed so that a reader never sees half of one. Prints "PORT <n>" once listening.
"""
import argparse
import asyncio
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    def _write(self, name, data):
        path = os.path.join(self.directory, name)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.rename(path + ".part", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = "mail-%d" % self.count
        self._write(stem + ".envelope", "\n".join([envelope.mail_from] + envelope.rcpt_tos).encode())
        self._write(stem + ".eml", envelope.original_content)
        return "250 2.0.0 Ok"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["starttls", "smtps"])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    recorder = Recorder(args.dir)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)

    def make_server():
        if args.mode == "starttls":
            return SMTP(recorder, hostname="peer.test", tls_context=context, require_starttls=True,
                        auth_required=True, auth_require_tls=True, authenticator=authenticate)
        return SMTP(recorder, hostname="peer.test", auth_required=True, auth_require_tls=False,
                    authenticator=authenticate)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        make_server, host="127.0.0.1", port=0, ssl=context if args.mode == "smtps" else None))
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
