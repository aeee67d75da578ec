"""What the real-client tests of vumoctl serve share: checks that count their failures,
bounded waits, printer-sims and a serve process on loopback, each stopped by its id."""
import os
import re
import signal
import socket
import subprocess
import time

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_until(fn, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = fn()
        if v:
            return v
        time.sleep(step)
    return fn()


def stop(proc):
    """SIGTERM, then SIGKILL after five seconds; the exit status."""
    if proc is None:
        return None
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return proc.returncode


class Sim:
    """A printer-sim of `model` on free loopback ports, with its control channel."""

    def __init__(self, sim_path, tmp, name, model):
        self.port_file = os.path.join(tmp, name + ".ports")
        self.proc = subprocess.Popen([sim_path, "--model", str(model), "--port-file", self.port_file, "--quiet"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(self.port_file) and open(self.port_file).read().strip(), 5, 0.01)
        self.port, self.control = [int(x) for x in open(self.port_file).read().split()[:2]]
        self.id = "127.0.0.1:%d" % self.port

    def command(self, line):
        with socket.create_connection(("127.0.0.1", self.control), timeout=5) as s:
            s.sendall((line + "\n").encode())
            return s.makefile().readline().strip()

    def status_queries(self):
        return self.command("history").count("0x0400")

    def stop(self):
        stop(self.proc)


def start_serve(vumoctl, tmp, args):
    """vumoctl serve with `args` on a free loopback port; (process, base URL or None)."""
    out = open(os.path.join(tmp, "serve.out"), "w+")
    proc = subprocess.Popen([vumoctl, "serve", "--no-usb", "--listen", "127.0.0.1:0"] + args, stdout=out,
                            stderr=subprocess.STDOUT, env=dict(os.environ, VUMO_LOCK_DIR=tmp, VUMO_LOG_DIR=tmp))
    m = wait_until(lambda: re.search(r"serving (http://127\.0\.0\.1:\d+/)", open(out.name).read()), 10)
    return proc, (m.group(1) if m else None)
