#!/usr/bin/env python3
"""An SSH server that ignores the client's channel window: it accepts any password, and to the
first exec request answers with `--bytes` bytes of output sent without waiting for window space,
then exit status 0, EOF and close. Listens on 127.0.0.1 at `--port`, one connection at a time.

usage: window_ignoring_sshd.py --port P --bytes N
"""
import argparse
import socket
import threading

import paramiko


HOST_KEY = paramiko.RSAKey.generate(2048)


class Server(paramiko.ServerInterface):
    def __init__(self):
        self.exec_request = threading.Event()

    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def get_allowed_auths(self, username):
        return "password"

    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == "session" else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_exec_request(self, channel, command):
        self.exec_request.set()
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--bytes", type=int, required=True)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(1)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, args.bytes)
        except (paramiko.SSHException, EOFError, OSError):
            pass  # a probe that only looked whether the port listens, or a client that left
        finally:
            conn.close()


def serve(conn, total):
    transport = paramiko.Transport(conn)
    transport.add_server_key(HOST_KEY)
    server = Server()
    transport.start_server(server=server)
    channel = transport.accept(30)
    if channel is None or not server.exec_request.wait(30):
        transport.close()
        return
    piece = b"x" * 16384
    sent = 0
    while sent < total:
        # The window this side was granted is ignored: it is set wide open before every piece.
        channel.out_window_size = 1 << 30
        n = min(len(piece), total - sent)
        channel.sendall(piece[:n])
        sent += n
    channel.send_exit_status(0)
    channel.shutdown_write()
    channel.close()
    transport.join(30)


if __name__ == "__main__":
    main()
