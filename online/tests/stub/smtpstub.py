#!/usr/bin/env python3
"""Loopback SMTP server for the mail tests.

smtpstub.py DIR MODE CERT [USER PASSWORD]
MODE: "starttls" (STARTTLS required before AUTH and mail), "implicit" (TLS from the
first byte) or "plain" (no STARTTLS offered). CERT names DIR/CERT.pem and its key
DIR/CERT.key. Writes the port to DIR/port; each message to DIR/mail-N.json: envelope,
login, the headers and the MIME tree parsed by the email package, and every PNG part
to DIR/mail-N-NAME.
"""
import asyncio, email, email.header, email.policy, json, os, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult

folder, mode, cert = sys.argv[1], sys.argv[2], sys.argv[3]
user = sys.argv[4].encode() if len(sys.argv) > 5 else None
password = sys.argv[5].encode() if len(sys.argv) > 5 else None
count = 0


def tls_context():
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"))
    return ctx


def authenticate(server, session, envelope, mechanism, data):
    ok = user is not None and data.login == user and data.password == password
    if not ok:
        return AuthResult(success=False, handled=False, message="535 5.7.8 Authentication credentials invalid")
    return AuthResult(success=True, auth_data=data.login)


def tree(part):
    node = {"type": part.get_content_type(), "cte": part.get("Content-Transfer-Encoding", ""),
            "filename": part.get_filename(), "cid": part.get("Content-ID"), "charset": part.get_content_charset()}
    if part.is_multipart():
        node["parts"] = [tree(p) for p in part.get_payload()]
    elif part.get_content_maintype() == "text":
        node["text"] = part.get_payload(decode=True).decode(part.get_content_charset() or "ascii")
    return node


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.compat32)
        headers = {}
        for key in ("From", "To", "Cc", "Bcc", "Subject", "Date", "Message-ID"):
            if key in msg:
                headers[key] = str(email.header.make_header(email.header.decode_header(msg[key])))
        for i, part in enumerate(msg.walk()):
            if part.get_content_type() == "image/png":
                with open(os.path.join(folder, "mail-%d-%s" % (count, part.get_filename())), "wb") as f:
                    f.write(part.get_payload(decode=True))
        record = {"from": envelope.mail_from, "rcpt": envelope.rcpt_tos,
                  "login": session.auth_data.decode() if isinstance(session.auth_data, bytes) else None,
                  "tls": session.ssl is not None or mode == "implicit", "headers": headers, "tree": tree(msg),
                  "raw": envelope.original_content.decode("utf-8", "replace")}
        with open(os.path.join(folder, "mail-%d.json" % count), "w") as f:
            json.dump(record, f)
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    starttls = mode == "starttls"
    def factory():
        return SMTP(Handler(), hostname="localhost", tls_context=tls_context() if starttls else None,
                    require_starttls=starttls, authenticator=authenticate, auth_required=user is not None,
                    auth_require_tls=starttls)
    server = await loop.create_server(factory, "127.0.0.1", 0,
                                      ssl=tls_context() if mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(port))
    os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    async with server:
        await server.serve_forever()

asyncio.run(main())
