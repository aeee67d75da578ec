#!/usr/bin/python3
"""A real monitoring server scrapes vumoctl serve: Debian's prometheus, started here with a
one-second scrape interval against serve's /metrics (with the bearer token, as a monitoring
server off this machine would send it), shows the printer up and then its jam as the error
series in its query API; promtool checks the exposition text.

usage: serve_prometheus_test.py PRINTER_SIM VUMOCTL
Everything runs on loopback; every process it starts is stopped by its id."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SIM, VUMOCTL = sys.argv[1], sys.argv[2]
TOKEN = "prometheus-scrape-token-0123456789"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(fn, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        v = fn()
        if v:
            return v
        time.sleep(0.2)
    return fn()


def stop(p):
    if p and p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def main():
    tmp = tempfile.mkdtemp(prefix="serve_prom_")
    sim = serve = prom = None
    try:
        ports = os.path.join(tmp, "sim.ports")
        sim = subprocess.Popen([SIM, "--model", "35", "--port-file", ports, "--quiet"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(ports) and open(ports).read().strip(), 5)
        sim_port, control = [int(x) for x in open(ports).read().split()[:2]]
        printer = "127.0.0.1:%d" % sim_port

        with open(os.path.join(tmp, "token"), "w") as f:
            f.write(TOKEN + "\n")
        out = open(os.path.join(tmp, "serve.out"), "w+")
        serve = subprocess.Popen([VUMOCTL, "serve", "--no-usb", "--listen", "127.0.0.1:0", "--interval", "0.5",
                                  "--token-file", os.path.join(tmp, "token"), "--ip", printer + "/35"],
                                 stdout=out, stderr=subprocess.STDOUT,
                                 env=dict(os.environ, VUMO_LOCK_DIR=tmp, VUMO_LOG_DIR=tmp))
        m = wait_until(lambda: re.search(r"serving http://127\.0\.0\.1:(\d+)/", open(out.name).read()), 10)
        check(m is not None, "serve says where it listens")
        serve_port = int(m.group(1))

        def metrics():
            rq = urllib.request.Request("http://127.0.0.1:%d/metrics" % serve_port,
                                        headers={"Authorization": "Bearer " + TOKEN})
            with urllib.request.urlopen(rq, timeout=5) as r:
                return r.headers.get("Content-Type"), r.read().decode()

        wait_until(lambda: 'vumo_printer_up{printer="%s"} 1' % printer in metrics()[1], 10)
        ctype, text = metrics()
        check(ctype == "text/plain; version=0.0.4; charset=utf-8", "exposition content type: %s" % ctype)
        lint = subprocess.run(["promtool", "check", "metrics"], input=text.encode(), capture_output=True)
        check(lint.returncode == 0, "promtool check metrics: %s" % (lint.stdout + lint.stderr).decode().strip())

        prom_port = free_port()
        with open(os.path.join(tmp, "prometheus.yml"), "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: vumo\n    authorization:\n      type: Bearer\n"
                    "      credentials: %s\n    static_configs:\n      - targets: ['127.0.0.1:%d']\n"
                    % (TOKEN, serve_port))
        prom = subprocess.Popen(["prometheus", "--config.file=" + os.path.join(tmp, "prometheus.yml"),
                                 "--storage.tsdb.path=" + os.path.join(tmp, "data"),
                                 "--web.listen-address=127.0.0.1:%d" % prom_port, "--log.level=warn"],
                                stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "prom.log"), "w"))

        def query(q):
            try:
                u = "http://127.0.0.1:%d/api/v1/query?%s" % (prom_port, urllib.parse.urlencode({"query": q}))
                with urllib.request.urlopen(u, timeout=5) as r:
                    d = json.load(r)
                return {x["metric"].get("printer", ""): x["value"][1] for x in d["data"]["result"]}
            except OSError:
                return {}

        check(wait_until(lambda: query("up{job='vumo'}").get("") == "1", 30), "prometheus scrapes serve (up 1)")
        check(wait_until(lambda: query("vumo_printer_up").get(printer) == "1", 20),
              "the printer's up series is 1: %s" % query("vumo_printer_up"))
        check(query('vumo_printer_reason{reason="media-jam-error"}').get(printer) == "0", "no jam yet")

        with socket.create_connection(("127.0.0.1", control), timeout=5) as s:
            s.sendall(b"set jam 0x030000\n")
            check(s.makefile().readline().strip() == "ok", "jam injected")
        check(wait_until(lambda: query('vumo_printer_reason{reason="media-jam-error"}').get(printer) == "1", 20),
              "the jam shows as the printer's error series")
        check(query('vumo_printer_state{state="error"}').get(printer) == "1", "its state series says error")
        check(query("vumo_printer_error_code").get(printer) == str(0x030000), "its error code series")
    finally:
        stop(prom)
        stop(serve)
        stop(sim)
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
