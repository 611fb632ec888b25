"""A throw-away FTP server for the FTP tests: one user, one folder, on a loopback address.

Usage: ftp_server.py ROOT USER PASSWORD [HOST [READ_LIMIT]]
HOST is 127.0.0.1 unless given (::1 for IPv6); READ_LIMIT, when given and not 0, is the most
bytes a second it reads of a data connection. Binds a port of the system's choosing and prints
"READY <port>" once it listens there. It ends when its standard input closes (the test that
started it has gone) or after a few minutes at the latest.
"""
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def watch_parent():
    try:
        sys.stdin.read()
    finally:
        os._exit(0)


def main():
    root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
    read_limit = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.timeout = 60
    handler.auth_failed_timeout = 0.1
    if read_limit:
        dtp = ThrottledDTPHandler
        dtp.read_limit = read_limit
        handler.dtp_handler = dtp
    server = FTPServer((host, 0), handler)
    threading.Thread(target=watch_parent, daemon=True).start()
    deadline = time.time() + 240
    print("READY %d" % server.socket.getsockname()[1], flush=True)
    while time.time() < deadline:
        server.serve_forever(timeout=0.5, blocking=False)
    os._exit(0)


if __name__ == "__main__":
    main()
