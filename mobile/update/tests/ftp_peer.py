"""FTP peer for the self-update tests.

Serves --root to one user on a free loopback port and prints "PORT <n>" once it listens.
--no-size      the server does not know the SIZE command
--stall-list   the server accepts LIST and then never answers it
--stall-retr F the server answers RETR of file F with 150 and then sends nothing
--silent       not an FTP server at all: accepts connections and never says a word
"""
import argparse
import os
import socket
import sys


def silent():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        held.append(conn)  # kept open, never answered


def ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    class Handler(FTPHandler):
        pass

    Handler.proto_cmds = dict(FTPHandler.proto_cmds)
    if args.no_size:
        del Handler.proto_cmds["SIZE"]
    if args.stall_list:
        Handler.ftp_LIST = lambda self, path: None
    if args.stall_retr:
        plain_retr = FTPHandler.ftp_RETR

        def retr(self, file):
            if os.path.basename(file) == args.stall_retr:
                self.respond("150 File status okay. About to open data connection.")
            else:
                plain_retr(self, file)
        Handler.ftp_RETR = retr

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    Handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--user", default="vexil")
    parser.add_argument("--password", default="haslo")
    parser.add_argument("--no-size", action="store_true")
    parser.add_argument("--stall-list", action="store_true")
    parser.add_argument("--stall-retr")
    parser.add_argument("--silent", action="store_true")
    args = parser.parse_args()
    # Quiet: the tests read only the PORT line.
    import logging
    logging.basicConfig(level=logging.ERROR)
    if args.silent:
        silent()
    else:
        ftp(args)


if __name__ == "__main__":
    main()
