# A TCP server for the detection tests: listens on host:port, and sends every client the greeting
# (given as text) before closing. Started under the process name the test wants `ss` to show.
import socket
import sys

host, port, greeting = sys.argv[1], int(sys.argv[2]), sys.argv[3].encode()
family = socket.AF_INET6 if ":" in host else socket.AF_INET
server = socket.socket(family, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if family == socket.AF_INET6:
    server.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
server.bind((host, port))
server.listen(8)
while True:
    client, _ = server.accept()
    try:
        client.sendall(greeting)
    except OSError:
        pass
    client.close()
