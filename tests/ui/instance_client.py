"""A small client for the instance guard's socket that sends raw messages, true to the
protocol or not, and reports what came back. A message is a kind and a size, each a 32-bit
little-endian number, then the text.

Used in-process (`send`) and as a program of its own, so that it can run as another user:

    python3 instance_client.py SOCKET MESSAGE_HEX [close-write]

prints one JSON line: {"answer": HEX or null, "error": ERRNO_NAME or null}.
"""

import errno
import json
import socket
import struct
import sys


def message(kind, size, body):
    """A header declaring `kind` and `size`, then `body` (which need not be `size` long)."""
    return struct.pack("<II", kind, size) + body


def second_start_text(cwd, args):
    """The text of a second start: the directory, "|", the arguments joined by "|", one NUL."""
    return ("|".join([cwd] + args)).encode() + b"\0"


def send(path, data, close_write=False, timeout=20):
    """Connects, sends `data`, optionally closes the writing side, and reads until the guard
    closes the connection. Gives {"answer": what was read (hex), "error": None}, or
    {"answer": None, "error": the errno name} when connecting, sending or reading failed."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(timeout)
            s.connect(path)
            s.sendall(data)
            if close_write:
                s.shutdown(socket.SHUT_WR)
            answer = b""
            while True:
                chunk = s.recv(64)
                if not chunk:
                    break
                answer += chunk
            return {"answer": answer.hex(), "error": None}
    except socket.timeout:
        return {"answer": None, "error": "ETIMEDOUT"}
    except OSError as e:
        return {"answer": None, "error": errno.errorcode.get(e.errno, str(e))}


def closed_without_answer(outcome):
    """The guard closed the connection without answering: a plain end, or a reset or broken
    pipe when it left bytes of ours unread."""
    return outcome in ({"answer": "", "error": None}, {"answer": None, "error": "ECONNRESET"},
                       {"answer": None, "error": "EPIPE"})


if __name__ == "__main__":
    close_write = len(sys.argv) > 3 and sys.argv[3] == "close-write"
    print(json.dumps(send(sys.argv[1], bytes.fromhex(sys.argv[2]), close_write)))
