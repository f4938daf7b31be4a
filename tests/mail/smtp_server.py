#!/usr/bin/python3
"""A real SMTP server on 127.0.0.1 for the mail tests, built on aiosmtpd.

It listens on a free port, writes that port to <dir>/port, and appends one
JSON line per event to <dir>/events.jsonl: connections, commands, TLS,
authentication attempts and every delivered message parsed with Python's
email package. It stops on SIGTERM, when its parent (or --watch-pid) goes away, or after
--lifetime seconds, so a test that dies never leaves it running for long.
"""

import base64
import argparse
import asyncio
import email
import email.policy
import json
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    p.add_argument("--tls", choices=["none", "starttls", "implicit"], default="none")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--min-tls", choices=["1.2", "1.3"])
    p.add_argument("--auth", choices=["none", "login", "plain"], default="none",
                   help="the one AUTH mechanism offered, or none")
    p.add_argument("--auth-on-plain", action="store_true",
                   help="offer AUTH before TLS too")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--silent", action="store_true",
                   help="accept connections and never answer")
    p.add_argument("--lifetime", type=float, default=120)
    p.add_argument("--watch-pid", type=int, default=0,
                   help="stop when this process ends instead of the parent (a test under wine "
                        "starts the server through a shell that ends at once)")
    return p.parse_args()


ARGS = parse_args()
EVENTS = open(os.path.join(ARGS.dir, "events.jsonl"), "a", encoding="utf-8")
NEXT_CONNECTION = [0]


def record(**event):
    EVENTS.write(json.dumps(event, ensure_ascii=False) + "\n")
    EVENTS.flush()


def tls_version(transport):
    ssl_object = transport.get_extra_info("ssl_object") if transport else None
    return ssl_object.version() if ssl_object else None


def parse_message(data):
    msg = email.message_from_bytes(data, policy=email.policy.default)
    raw = email.message_from_bytes(data, policy=email.policy.compat32)
    leaves = [part for part in msg.walk() if not part.is_multipart()]
    sender = msg["from"]
    return {
        "raw_headers": [[k, v] for k, v in raw.items()],
        "subject": str(msg["subject"]),
        "from_name": sender.addresses[0].display_name if sender and sender.addresses else None,
        "from_address": sender.addresses[0].addr_spec if sender and sender.addresses else None,
        "date": str(msg["date"]),
        "message_id": str(msg["message-id"]),
        "mime_version": str(msg["mime-version"]),
        "content_type": msg.get_content_type(),
        "defects": [type(d).__name__ for d in msg.defects],
        "parts": [leaf(part) for part in leaves],
    }


def leaf(part):
    payload = part.get_payload(decode=True)
    entry = {
        "content_type": part.get_content_type(),
        "charset": part.get_content_charset(),
        "transfer_encoding": part.get("content-transfer-encoding"),
        "filename": part.get_filename(),
    }
    if part.get_content_maintype() == "text":
        entry["body"] = payload.decode("utf-8")
    else:
        # An attachment: its bytes as they arrived, for the test to open.
        entry["data_base64"] = base64.b64encode(payload).decode("ascii")
    return entry


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname  # a replacing EHLO hook must keep this itself
        # The offered mechanisms are chosen by --auth; "none" offers no AUTH.
        if ARGS.auth == "none":
            responses = [r for r in responses if not r.startswith("250-AUTH")]
        record(event="ehlo", conn=server.conn_id, tls=tls_version(server.transport),
               lines=responses)
        return responses

    async def handle_DATA(self, server, session, envelope):
        entry = parse_message(envelope.original_content or envelope.content)
        entry.update(event="message", conn=server.conn_id, tls=tls_version(server.transport),
                     mail_from=envelope.mail_from, rcpt_tos=envelope.rcpt_tos,
                     authenticated=bool(session.authenticated))
        record(**entry)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    login = auth_data.login.decode("utf-8", "replace")
    ok = login == ARGS.user and auth_data.password.decode("utf-8", "replace") == ARGS.password
    record(event="auth-result", conn=server.conn_id, mechanism=mechanism, login=login, ok=ok)
    return AuthResult(success=ok, handled=False)  # a refusal gets the standard 535 reply


class RecordingSMTP(SMTP):
    def connection_made(self, transport):
        NEXT_CONNECTION[0] += 1
        self.conn_id = NEXT_CONNECTION[0]
        record(event="connect", conn=self.conn_id, tls=tls_version(transport))
        super().connection_made(transport)

    async def smtp_STARTTLS(self, arg):
        record(event="starttls", conn=self.conn_id)
        await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        record(event="auth", conn=self.conn_id, mechanism=(arg or "").split(" ")[0])
        await super().smtp_AUTH(arg)

    async def smtp_MAIL(self, arg):
        record(event="mail", conn=self.conn_id, arg=arg)
        await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        record(event="rcpt", conn=self.conn_id, arg=arg)
        await super().smtp_RCPT(arg)


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        NEXT_CONNECTION[0] += 1
        record(event="connect", conn=NEXT_CONNECTION[0], tls=None)
        self.transport = transport


def server_context():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(ARGS.cert, ARGS.key)
    if ARGS.min_tls == "1.3":
        context.minimum_version = ssl.TLSVersion.TLSv1_3
    elif ARGS.min_tls == "1.2":
        context.minimum_version = ssl.TLSVersion.TLSv1_2
    return context


def make_protocol():
    if ARGS.silent:
        return Silent()
    excluded = {"none": ["LOGIN", "PLAIN"], "login": ["PLAIN"], "plain": ["LOGIN"]}[ARGS.auth]
    return RecordingSMTP(
        Handler(),
        hostname="kestrivo-test-smtp",
        tls_context=server_context() if ARGS.tls == "starttls" else None,
        # Implicit TLS is encrypted from the start; aiosmtpd only counts STARTTLS.
        auth_require_tls=not (ARGS.auth_on_plain or ARGS.tls == "implicit"),
        auth_exclude_mechanism=excluded,
        authenticator=authenticator,
        timeout=30,
    )


async def main():
    loop = asyncio.get_running_loop()
    stop = loop.create_future()
    loop.add_signal_handler(signal.SIGTERM, lambda: stop.done() or stop.set_result(None))
    loop.call_later(ARGS.lifetime, lambda: stop.done() or stop.set_result(None))
    parent = os.getppid()

    def alive():
        if not ARGS.watch_pid:
            return os.getppid() == parent
        try:
            os.kill(ARGS.watch_pid, 0)
            return True
        except ProcessLookupError:
            return False

    async def watch_parent():
        while alive():
            await asyncio.sleep(0.5)
        if not stop.done():
            stop.set_result(None)

    server = await loop.create_server(
        make_protocol, host="127.0.0.1", port=0,
        ssl=server_context() if ARGS.tls == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    port_file = os.path.join(ARGS.dir, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.replace(port_file + ".tmp", port_file)
    watcher = asyncio.ensure_future(watch_parent())
    await stop
    watcher.cancel()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
    sys.exit(0)
