"""A throw-away FTP server for the FTP tests: one user, one folder, 127.0.0.1 only.

Usage: ftp_server.py ROOT USER PASSWORD
Binds a port of the system's choosing and prints "READY <port>" once it listens there. It ends when its standard input closes (the test that started
it has gone) or after a few minutes at the latest.
"""
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def watch_parent():
    try:
        sys.stdin.read()
    finally:
        os._exit(0)


def main():
    root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.timeout = 60
    handler.auth_failed_timeout = 0.1
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.address[1]
    threading.Thread(target=watch_parent, daemon=True).start()
    deadline = time.time() + 240
    print("READY %d" % port, flush=True)
    while time.time() < deadline:
        server.serve_forever(timeout=0.5, blocking=False)
    os._exit(0)


if __name__ == "__main__":
    main()
