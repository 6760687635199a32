#!/usr/bin/env python3
"""Drives the interactive tarnex-sql through a pseudo-terminal: the prompt and its continuation,
a result at the prompt, Ctrl-C dropping a pending statement and stopping a long result or a .dump, the history
kept between runs and recalled with the up arrow, Ctrl-D ending the shell cleanly.
Usage: tarnex-sql_pty.py TOOL"""
import fcntl
import os
import pty
import struct
import termios
import select
import sys
import tempfile
import time

TOOL = sys.argv[1]
failures = []


class Shell:
    """One tarnex-sql on a pseudo-terminal; every send waits for the text expected back."""

    def __init__(self, home, *args):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["HOME"] = home
            os.environ["TERM"] = "xterm"
            os.execv(TOOL, [TOOL, *args])
        self.seen = b""

    def resize(self, columns):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))

    def expect(self, text, timeout=10.0):
        """Reads until text appears after what was already consumed; returns what came before it."""
        wanted = text.encode()
        end = time.time() + timeout
        while wanted not in self.seen:
            left = end - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError(f"waiting for {text!r}; got {self.seen[-300:]!r}")
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise EOFError(f"ended while waiting for {text!r}; got {self.seen[-300:]!r}")
            self.seen += chunk
        before, _, self.seen = self.seen.partition(wanted)
        return before.decode(errors="replace")

    def send(self, data):
        os.write(self.fd, data.encode())

    def key(self, data):
        """A control key as a person types it: a moment after the prompt shows, once the line
        editor has taken the terminal (a key sent in the same instant may be read before then)."""
        time.sleep(0.3)
        self.send(data)

    def wait(self):
        """The exit status once the process ends (killed after 10 s)."""
        end = time.time() + 10
        while time.time() < end:
            try:
                if select.select([self.fd], [], [], 0.1)[0]:
                    os.read(self.fd, 65536)
            except OSError:
                pass
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return "hung"


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"FAIL {name} {detail}")


def run():
    home = tempfile.mkdtemp()
    s = Shell(home, "--mode", "list")
    s.expect("tarnex> ")
    s.send("create table t (a integer, s varchar(10));\r")
    s.expect("tarnex> ")
    s.send("insert into t\r")
    s.expect("   ...> ")
    s.send("values (5, 'x;y');\r")
    s.expect("tarnex> ")
    s.send("select a, s\r")
    s.expect("   ...> ")
    s.send("from t; \r")
    out = s.expect("tarnex> ")
    check("a statement over two lines runs at its ';'", "a|s\r\n5|x;y\r\n" in out, repr(out))
    s.send("select 'open;\r")
    s.expect("   ...> ")
    s.send("quote' as q from t;\r")
    out = s.expect("tarnex> ")
    check("a ';' inside quotes does not end the statement", "open;\r\r\nquote" in out, repr(out))
    # Ctrl-C drops the pending statement and keeps the shell and its tables.
    s.send("select nosuch\r")
    s.expect("   ...> ")
    s.key("\x03")
    s.expect("tarnex> ")
    # The line editor may draw its prompt again after the Ctrl-C: wait for the answer itself.
    s.send("select count(*) as n from t;\r")
    out = s.expect("n\r\n1\r\ntarnex> ")
    check("Ctrl-C keeps the database", "nosuch" not in out, repr(out))
    # Ctrl-C during a long result stops the output; the shell goes on.
    for _ in range(17):  # 2^17 rows
        s.send("insert into t select a + 1, s from t;\r")
        s.expect("tarnex> ", 30)
    s.send("select a, s from t;\r")
    s.expect("a|s\r\n5|x;y\r\n", 30)
    s.key("\x03")
    out = s.expect("(output cancelled)\r\ntarnex> ", 30)
    check("Ctrl-C stops a long result early", out.count("\n") < 131072, str(out.count("\n")))
    s.send("select count(*) as n from t;\r")
    out = s.expect("n\r\n131072\r\ntarnex> ", 30)
    check("the shell goes on after a cancelled result", "nosuch" not in out, repr(out))
    # Ctrl-C stops a statement that runs long before its first row (2^34 joined rows).
    s.send("select count(*) as n from t x, t y;\r")
    time.sleep(0.5)
    s.key("\x03")
    out = s.expect("tarnex> ", 30)
    check("Ctrl-C stops a long statement", "Operation aborted" in out, repr(out))
    # Ctrl-C stops a statement while it spills to disk (64 KB per temporary table in memory),
    # and the stopped statement gives its temporary space back.
    s.send(".tempsize 1G 64K\r")
    s.expect("tarnex> ")
    s.send("select x.a from t x, t y order by x.a;\r")
    time.sleep(0.5)
    s.key("\x03")
    out = s.expect("tarnex> ", 30)
    check("Ctrl-C stops a spilling statement", "Operation aborted" in out, repr(out))
    s.send(".tempsize\r")
    out = s.expect("tarnex> ", 30)
    check("the stopped statement's spill files are gone", "limit 1073741824, in use 0," in out, repr(out))
    s.send("select count(*) as n from t;\r")
    out = s.expect("n\r\n131072\r\ntarnex> ", 30)
    check("the shell goes on after a stopped statement", "Operation aborted" not in out, repr(out))
    # Ctrl-C stops a .dump between records.
    s.send(".dump t\r")
    s.expect("INSERT INTO t VALUES", 30)
    s.key("\x03")
    out = s.expect("Error: Operation aborted", 30)
    check("Ctrl-C stops a .dump", out.count("INSERT INTO") < 131071, str(out.count("INSERT INTO")))
    s.expect("tarnex> ", 30)
    s.send("select count(*) as n from t;\r")
    out = s.expect("n\r\n131072\r\ntarnex> ", 30)
    check("the shell goes on after a stopped .dump", "Operation aborted" not in out, repr(out))
    s.key("\x04")
    check("Ctrl-D ends the shell with status 0", s.wait() == 0)

    history = open(os.path.join(home, ".tarnex_sql_history"), encoding="utf-8", errors="replace").read()
    check("the history holds the statements", "select\\040count(*)" in history, repr(history))

    s = Shell(home, "--mode", "list")
    s.expect("tarnex> ")
    s.send("create table t (a integer, s varchar(10));\r")
    s.expect("tarnex> ")
    s.send("insert into t values (9, 'z');\r")
    s.expect("tarnex> ")
    s.send("\x1b[A\x1b[A\x1b[A\r")  # three back: the count of the first run
    out = s.expect("tarnex> ")
    check("the up arrow recalls the previous run's statement", "n\r\n1\r\n" in out, repr(out))
    # Box, the default on a terminal: a long text is cut with an ellipsis to the width.
    s.send(".mode box\r")
    s.expect("tarnex> ")
    s.resize(30)
    s.send("select a, 'a long text that does not fit in thirty columns' as t from t;\r")
    out = s.expect("tarnex> ")
    lines = [line for line in out.split("\r\n") if line.startswith(("\u2502", "\u250c", "\u2514"))]
    check("box rows are cut to the terminal", len(lines) == 4 and all(len(line) <= 30 for line in lines), repr(lines))
    check("a cut value ends in an ellipsis", any("\u2026" in line for line in lines), repr(lines))
    # A string left open when Ctrl-D ends the input still reaches the engine, which names it.
    s.send("select 'open\r")
    s.expect("   ...> ")
    s.key("\x04")
    out = s.expect("Native error: 30061")
    check("Ctrl-D runs an open statement", "Unterminated string" in out, repr(out))
    check("and then ends the shell", s.wait() == 1)
    s = Shell(home)
    s.expect("tarnex> ")
    s.send(".quit\r")
    check(".quit ends the shell with status 0", s.wait() == 0)


try:
    run()
except (TimeoutError, EOFError) as error:
    failures.append(f"FAIL {error}")
for failure in failures:
    print(failure)
if not failures:
    print("all passed")
sys.exit(1 if failures else 0)
