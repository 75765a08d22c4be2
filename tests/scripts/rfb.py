"""A VNC client's first steps, enough to tell what a VNC server lets in.

    rfb.py types HOST PORT           prints the security types offered
    rfb.py none HOST PORT            asks for no authentication; prints the answer
    rfb.py vncauth HOST PORT FILE    answers the challenge with the password in
                                     FILE (as vncpasswd -f writes it; empty: a
                                     wrong answer); prints "ok" or the refusal
"""
import socket
import struct
import subprocess
import sys

# The fixed key VNC programs obfuscate stored passwords with, as a DES key
# (VNC's DES takes each key byte with its bits reversed).
OBFUSCATION_KEY = bytes.fromhex("e84ad660c4721ae0")


def des_ecb(key: bytes, data: bytes, decrypt: bool) -> bytes:
    args = ["openssl", "enc", "-des-ecb", "-K", key.hex(), "-nopad", "-provider", "legacy", "-provider", "default"]
    if decrypt:
        args.append("-d")
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def reverse_bits(b: int) -> int:
    return int(f"{b:08b}"[::-1], 2)


def recv_exact(s: socket.socket, n: int) -> bytes:
    out = b""
    while len(out) < n:
        part = s.recv(n - len(out))
        if not part:
            raise EOFError("closed")
        out += part
    return out


def reason(s: socket.socket) -> str:
    try:
        (n,) = struct.unpack(">I", recv_exact(s, 4))
        return recv_exact(s, n).decode("utf-8", "replace")
    except EOFError:
        return "(sem motivo)"


def greet(host: str, port: int):
    s = socket.create_connection((host, port), timeout=30)
    version = recv_exact(s, 12)
    if not version.startswith(b"RFB "):
        raise SystemExit(f"no RFB greeting: {version!r}")
    s.sendall(b"RFB 003.008\n")
    (count,) = recv_exact(s, 1)
    if count == 0:
        raise SystemExit("refused: " + reason(s))
    return s, list(recv_exact(s, count))


def main() -> None:
    mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    s, types = greet(host, port)
    if mode == "types":
        print(" ".join(str(t) for t in types))
        return
    chosen = 1 if mode == "none" else 2
    s.sendall(bytes([chosen]))
    if chosen == 2:
        challenge = recv_exact(s, 16)
        stored = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 and sys.argv[4] else b""
        if stored:
            password = des_ecb(OBFUSCATION_KEY, stored[:8], decrypt=True).ljust(8, b"\0")
            key = bytes(reverse_bits(b) for b in password)
            s.sendall(des_ecb(key, challenge, decrypt=False))
        else:
            s.sendall(bytes(16))
    try:
        (result,) = struct.unpack(">I", recv_exact(s, 4))
    except EOFError:
        print("refused: (conexão encerrada)")
        return
    print("ok" if result == 0 else "refused: " + reason(s))


if __name__ == "__main__":
    main()
