#!/usr/bin/python3
"""The cloud stand-in's statement FTP endpoint: a pyftpdlib server that tavrel-cloud runs as a child.

Command line: statement_ftp.py HOST PORT UPLOAD_DIR LOGINS_JSON [CERT KEY]
  LOGINS_JSON holds [{"user": ..., "password": ...}, ...]; every login is a virtual user confined
  to UPLOAD_DIR that may only store files (no listing, reading, renaming or deleting).
  With CERT and KEY the server speaks explicit TLS (AUTH TLS) and requires it on the control and
  the data connection.

Standard output, one line each, flushed:
  listening PORT            once the server accepts connections
  landed USER NAME SIZE     a file was stored (a cut store never says so; a store stopped by the
                            sending program's end is a store, of part of the file)
Standard input, one command a line (from tavrel-cloud's test controls):
  refuse-login              the next login is refused (530)
  fail-store                the next store is refused with 452
  cut-store N               the next store is cut after N bytes (426)
Ends when standard input closes.
"""

import json
import os
import re
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer, AuthenticationFailed
from pyftpdlib.handlers import FTPHandler, DTPHandler
from pyftpdlib.servers import FTPServer

# Stored names: a statement unique id followed by .pdf or .csv in any case.
NAME_RE = re.compile(r"^[0-9]{2}-[0-9]{2}-[0-9]{2}--[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{3}--[A-Za-z0-9_.-]+--"
                     r"[A-Za-z0-9_.-]+--ID--[A-Za-z0-9]{20}\.(?i:pdf|csv)$")

_lock = threading.Lock()
_controls = {"refuse_login": False, "fail_store": False, "cut_after": None}


def take(name):
    with _lock:
        value = _controls[name]
        _controls[name] = None if name == "cut_after" else False
        return value


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class StatementAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        if take("refuse_login"):
            raise AuthenticationFailed("Login refused.")
        super().validate_authentication(username, password, handler)


class CuttingDTPHandler(DTPHandler):
    """Receives a store; cuts it after a scripted number of bytes."""

    def use_sendfile(self):
        return False

    def handle_read(self):
        limit = getattr(self.cmd_channel, "pending_cut", None)
        if limit is None:
            return super().handle_read()
        chunk = self.recv(self.ac_in_buffer_size)
        if not chunk:
            return
        room = limit - self.tot_bytes_received
        if room > 0:
            self.tot_bytes_received += min(room, len(chunk))
            self.file_obj.write(chunk[:room])
        if self.tot_bytes_received >= limit:
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.", lambda *a, **k: None)
            self.close()

    handle_read_event = handle_read   # the loop calls this name


class StatementHandler(FTPHandler):
    dtp_handler = CuttingDTPHandler

    def ftp_STOR(self, file, mode="w"):
        name = os.path.basename(file)
        home = os.path.realpath(self.authorizer.get_home_dir(self.username))
        in_home = os.path.dirname(os.path.realpath(file)) == home
        if mode != "w" or not in_home or not NAME_RE.match(name):
            self.respond("553 Only statement files may be stored here.")
            return
        # A name already there is stored again whole: a program that ended in the middle of a store
        # leaves part of its file (the closed connection ends the store), and it sends the file again
        # on its next start. The service reads a file only once the program has written its task,
        # which it does after a whole store.
        if take("fail_store"):
            self.respond("452 Insufficient storage space.")
            return
        self.pending_cut = take("cut_after")
        return super().ftp_STOR(file, mode)

    def on_file_received(self, file):
        say("landed %s %s %d" % (self.username, os.path.basename(file), os.path.getsize(file)))

    def on_incomplete_file_received(self, file):
        try:
            os.remove(file)
        except OSError:
            pass


def read_commands():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        with _lock:
            if parts[0] == "refuse-login":
                _controls["refuse_login"] = True
            elif parts[0] == "fail-store":
                _controls["fail_store"] = True
            elif parts[0] == "cut-store" and len(parts) == 2:
                _controls["cut_after"] = int(parts[1])
        # The control is in force before its sender goes on.
        say("control %s" % parts[0])
    os._exit(0)


def main(argv):
    host, port, upload_dir, logins_path = argv[1], int(argv[2]), argv[3], argv[4]
    with open(logins_path, encoding="utf-8") as f:
        logins = json.load(f)
    authorizer = StatementAuthorizer()
    for login in logins:
        authorizer.add_user(login["user"], login["password"], upload_dir, perm="w")
    handler = StatementHandler
    if len(argv) >= 7:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class HandshakingDTPHandler(TLS_DTPHandler):
            # A data connection still in its TLS handshake stays readable. pyftpdlib 1.5.7 closes a
            # data channel that reads before its transfer command, which cuts the handshake of
            # clients that connect first and send STOR after (libcurl does).
            def readable(self):
                if self._ssl_accepting:
                    return True
                return super().readable()

        class TlsStatementHandler(StatementHandler, TLS_FTPHandler):
            pass

        TlsStatementHandler.dtp_handler = HandshakingDTPHandler

        TlsStatementHandler.certfile = argv[5]
        TlsStatementHandler.keyfile = argv[6]
        TlsStatementHandler.tls_control_required = True
        TlsStatementHandler.tls_data_required = True
        handler = TlsStatementHandler
    handler.authorizer = authorizer
    handler.banner = "Tavrel statement upload ready."
    handler.permit_foreign_addresses = False
    handler.passive_ports = None
    server = FTPServer((host, port), handler)
    server.max_cons = 64
    say("listening %d" % server.socket.getsockname()[1])
    threading.Thread(target=read_commands, daemon=True).start()
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    main(sys.argv)
