#!/usr/bin/env python3
"""Runs the real `age` with the passphrase typed at its terminal prompts (age
reads a passphrase from a terminal only). Usage:
    age_passphrase.py ENV_NAME age-arguments...
The passphrase comes from the environment variable ENV_NAME, never from the
command line."""
import os
import pty
import sys

passphrase = os.environ[sys.argv[1]].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execvp("age", ["age"] + sys.argv[2:])
buffer = b""
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    buffer += data
    if buffer.rstrip().endswith(b":"):
        os.write(fd, passphrase + b"\n")
        buffer = b""
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
