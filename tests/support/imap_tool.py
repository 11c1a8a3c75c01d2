#!/usr/bin/python3
"""Small IMAP client for the test server started by dovecot.sh (standard library only).

    imap_tool.py --dir DIR [--user U] [--password P] COMMAND ...

DIR is the server folder: the port, CA, user and password are read from it unless given.
Commands:
    login                          log in and out; exit 0 when that worked
    append MAILBOX FILE...         APPEND each file as one message, in order
    append-pack MAILBOX PACK       APPEND every message of a pack file (see below), in order
    count MAILBOX                  print the number of messages
    clear MAILBOX                  delete every message
    expunge MAILBOX SEQ            delete message SEQ
    set-flags MAILBOX SEQ FLAGS    replace the flags of message SEQ ("" clears them)
    all-flags MAILBOX              print every message's flags, sorted, a line each (read-only)
    fetch MAILBOX SEQ              write the raw message SEQ to stdout (read-only, no \\Seen)
    internaldate MAILBOX SEQ       print the INTERNALDATE of message SEQ as ISO 8601 (read-only)

A pack file is a series of records "<decimal length> [<internal date>]\\n<bytes>"; the optional
internal date is an IMAP date-time such as "03-Jan-2022 08:00:00 +0000".

Appending uses one MULTIAPPEND command per batch with non-synchronising literals, so thousands of
messages cost one round trip per batch instead of one per message.
"""
import argparse
import base64
import datetime
import imaplib
import os
import socket
import ssl
import sys
import time


def read_setting(folder, name, default=None):
    try:
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            return f.read().strip()
    except OSError:
        return default


def tls_context(ca_file):
    ctx = ssl.create_default_context(cafile=ca_file)
    ctx.check_hostname = True
    return ctx


def quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def mutf7(name):
    """A mailbox name in IMAP's modified UTF-7: "Entwürfe" is "Entw&APw-rfe"."""
    out, run = [], []

    def flush():
        if run:
            b64 = base64.b64encode("".join(run).encode("utf-16-be")).decode("ascii").rstrip("=")
            out.append("&" + b64.replace("/", ",") + "-")
            run.clear()

    for ch in name:
        if 0x20 <= ord(ch) <= 0x7E:
            flush()
            out.append("&-" if ch == "&" else ch)
        else:
            run.append(ch)
    flush()
    return "".join(out)


def mailbox(name):
    return quote(mutf7(name))


class Server:
    def __init__(self, folder, user, password):
        self.port = int(read_setting(folder, "port", "0"))
        if not self.port:
            sys.exit(f"imap_tool: no port in {folder}/port (is the server started?)")
        self.ca = os.path.join(folder, "ca.pem")
        self.user = user or read_setting(folder, "user")
        self.password = password or read_setting(folder, "password")

    def imaplib(self):
        m = imaplib.IMAP4_SSL("127.0.0.1", self.port, ssl_context=tls_context(self.ca), timeout=60)
        m.login(self.user, self.password)
        return m


def check(typ, data, what):
    if typ != "OK":
        sys.exit(f"imap_tool: {what} failed: {typ} {data!r}")
    return data


def read_pack(path):
    with open(path, "rb") as f:
        blob = f.read()
    pos, out = 0, []
    while pos < len(blob):
        nl = blob.index(b"\n", pos)
        head = blob[pos:nl].decode("ascii").split(" ", 1)
        n = int(head[0])
        date = head[1] if len(head) > 1 and head[1] else None
        out.append((blob[nl + 1:nl + 1 + n], date))
        pos = nl + 1 + n
    return out


class RawAppender:
    """MULTIAPPEND with LITERAL+ over a plain TLS socket: imaplib has no MULTIAPPEND."""

    def __init__(self, server):
        raw = socket.create_connection(("127.0.0.1", server.port), timeout=120)
        self.sock = tls_context(server.ca).wrap_socket(raw, server_hostname="127.0.0.1")
        self.buf = b""
        self.tag = 0
        self.read_line()  # greeting
        self.command(f"LOGIN {quote(server.user)} {quote(server.password)}".encode())

    def read_line(self):
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("server closed the connection")
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def command(self, body):
        self.tag += 1
        tag = b"T%d" % self.tag
        self.sock.sendall(tag + b" " + body + b"\r\n")
        while True:
            line = self.read_line()
            if line.startswith(tag + b" "):
                if not line.startswith(tag + b" OK"):
                    raise RuntimeError(line.decode("utf-8", "replace"))
                return line

    def append(self, name, messages):
        parts = [b"APPEND " + mailbox(name).encode("ascii")]
        for data, date in messages:
            parts.append(b" ()")
            if date:
                parts.append(b' "' + date.encode("ascii") + b'"')
            parts.append(b" {%d+}\r\n" % len(data))
            parts.append(data)
        self.command(b"".join(parts))

    def close(self):
        try:
            self.command(b"LOGOUT")
        except Exception:
            pass
        self.sock.close()


def append_all(server, name, messages):
    if not messages:
        return
    app = RawAppender(server)
    batch, size = [], 0
    for m in messages:
        batch.append(m)
        size += len(m[0])
        if len(batch) >= 500 or size >= 32 * 1024 * 1024:
            app.append(name, batch)
            batch, size = [], 0
    if batch:
        app.append(name, batch)
    app.close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--dir", required=True)
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("command")
    p.add_argument("args", nargs="*")
    a = p.parse_args()
    server = Server(a.dir, a.user, a.password)
    cmd, args = a.command, a.args

    try:
        if cmd == "login":
            m = server.imaplib()
            m.logout()
        elif cmd == "append":
            msgs = []
            for path in args[1:]:
                with open(path, "rb") as f:
                    msgs.append((f.read(), None))
            append_all(server, args[0], msgs)
        elif cmd == "append-pack":
            append_all(server, args[0], read_pack(args[1]))
        elif cmd == "count":
            m = server.imaplib()
            data = check(*m.select(mailbox(args[0]), readonly=True), "SELECT")
            print(int(data[0]))
            m.logout()
        elif cmd == "clear":
            m = server.imaplib()
            data = check(*m.select(mailbox(args[0])), "SELECT")
            if int(data[0]) > 0:
                check(*m.store("1:*", "+FLAGS.SILENT", "(\\Deleted)"), "STORE")
                check(*m.expunge(), "EXPUNGE")
            m.logout()
        elif cmd == "expunge":
            m = server.imaplib()
            check(*m.select(mailbox(args[0])), "SELECT")
            # Mark only SEQ as deleted: clear any stale \Deleted first so nothing else goes.
            check(*m.store("1:*", "-FLAGS.SILENT", "(\\Deleted)"), "STORE")
            check(*m.store(args[1], "+FLAGS.SILENT", "(\\Deleted)"), "STORE")
            check(*m.expunge(), "EXPUNGE")
            m.logout()
        elif cmd == "set-flags":
            m = server.imaplib()
            check(*m.select(mailbox(args[0])), "SELECT")
            check(*m.store(args[1], "FLAGS.SILENT", "(" + (args[2] if len(args) > 2 else "") + ")"), "STORE")
            m.logout()
        elif cmd == "all-flags":
            m = server.imaplib()
            check(*m.select(mailbox(args[0]), readonly=True), "EXAMINE")
            for item in check(*m.fetch("1:*", "(FLAGS)"), "FETCH"):
                print(" ".join(sorted(f.decode() for f in imaplib.ParseFlags(item))))
            m.logout()
        elif cmd == "fetch":
            m = server.imaplib()
            check(*m.select(mailbox(args[0]), readonly=True), "EXAMINE")
            data = check(*m.fetch(args[1], "(BODY.PEEK[])"), "FETCH")
            sys.stdout.buffer.write(data[0][1])
            m.logout()
        elif cmd == "internaldate":
            m = server.imaplib()
            check(*m.select(mailbox(args[0]), readonly=True), "EXAMINE")
            data = check(*m.fetch(args[1], "(INTERNALDATE)"), "FETCH")
            t = imaplib.Internaldate2tuple(data[0])
            if t is None:
                sys.exit(f"imap_tool: no INTERNALDATE in {data!r}")
            print(datetime.datetime.fromtimestamp(time.mktime(t), datetime.timezone.utc).isoformat())
            m.logout()
        else:
            sys.exit(f"imap_tool: unknown command {cmd}")
    except (imaplib.IMAP4.error, OSError, RuntimeError, ConnectionError, IndexError, ValueError) as e:
        sys.exit(f"imap_tool: {cmd}: {e}")


if __name__ == "__main__":
    main()
