"""A plain-HTTP client for bench-item-stream.sh whose kernel drops the bodies
it receives (recv with MSG_TRUNC) instead of copying them out.

One client that copies, such as curl, spends its core on the copy, and how
fast that copy runs depends on where the client's buffer lies against the
pages the body comes from: the same server read about 1,400 or 2,100 MiB/s
for one curl depending on the length of curl's HOME. Without the copy the
server is what limits the rate.

Usage: bench_discard.py URL whole ROUNDS
       bench_discard.py URL ranges CONFIG
"whole" reads the whole file ROUNDS times, one connection each; "ranges"
reads the ranges of a curl configuration ('range = "first-last"' lines)
over one keep-alive connection.
Exits with 1 on any answer that is not the whole body asked for."""
import re
import socket
import sys
from urllib.parse import urlsplit

DROP = bytearray(4 << 20)  # never written: the kernel drops what it "receives" here
HEAD_LIMIT = 65536


class Connection:
    def __init__(self, url):
        parts = urlsplit(url)
        self.address = (parts.hostname, parts.port or 80)
        self.target = parts.path + ("?" + parts.query if parts.query else "")
        self.host = parts.netloc
        self.sock = None

    def get(self, first=None, last=None):
        """Asks for the file or a range of it; returns the body's length, all of it dropped."""
        if self.sock is None:
            self.sock = socket.create_connection(self.address)
        head = "GET %s HTTP/1.1\r\nHost: %s\r\n" % (self.target, self.host)
        if first is not None:
            head += "Range: bytes=%d-%d\r\n" % (first, last)
        self.sock.sendall((head + "\r\n").encode())
        status, length, close = self.read_head()
        if status != (200 if first is None else 206) or length is None:
            sys.exit("%s answered %s, length %s" % (self.target, status, length))
        left = length
        while left > 0:
            got = self.sock.recv_into(DROP, min(left, len(DROP)), socket.MSG_TRUNC)
            if got <= 0:
                sys.exit("the connection ended with %d bytes of the body missing" % left)
            left -= got
        if close:
            self.sock.close()
            self.sock = None
        return length

    def read_head(self):
        head = b""
        while True:
            peeked = self.sock.recv(HEAD_LIMIT, socket.MSG_PEEK)
            if not peeked:
                sys.exit("the connection ended before the head of the answer")
            end = (head + peeked).find(b"\r\n\r\n")
            if end >= 0:
                head += self.sock.recv(end + 4 - len(head), socket.MSG_WAITALL)
                break
            head += self.sock.recv(len(peeked))
            if len(head) > HEAD_LIMIT:
                sys.exit("a head of over %d bytes" % HEAD_LIMIT)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        length, close = None, False
        for line in lines[1:]:
            name, _, value = line.partition(":")
            name, value = name.strip().lower(), value.strip()
            if name == "content-length":
                length = int(value)
            elif name == "connection" and value.lower() == "close":
                close = True
        return status, length, close


def main():
    url, mode = sys.argv[1], sys.argv[2]
    connection = Connection(url)
    if mode == "whole":
        for _ in range(int(sys.argv[3])):
            connection.get()
            if connection.sock is not None:
                connection.sock.close()
                connection.sock = None
    else:
        with open(sys.argv[3]) as config:
            ranges = re.findall(r'^range = "(\d+)-(\d+)"$', config.read(), re.M)
        for first, last in ranges:
            if connection.get(int(first), int(last)) != int(last) - int(first) + 1:
                sys.exit("a range of another length")


if __name__ == "__main__":
    main()
