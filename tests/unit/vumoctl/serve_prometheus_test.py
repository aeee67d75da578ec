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
import socket
import subprocess
import sys
import tempfile
import urllib.parse
import urllib.request

from serve_test_lib import Sim, check, failures, start_serve, stop, wait_until

SIM, VUMOCTL = sys.argv[1], sys.argv[2]
TOKEN = "prometheus-scrape-token-0123456789"
def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    tmp = tempfile.mkdtemp(prefix="serve_prom_")
    sim = serve = prom = None
    try:
        sim = Sim(SIM, tmp, "a", 35)
        printer = sim.id
        with open(os.path.join(tmp, "token"), "w") as f:
            f.write(TOKEN + "\n")
        serve, url = start_serve(VUMOCTL, tmp, ["--interval", "0.5", "--token-file", os.path.join(tmp, "token"),
                                                "--ip", printer + "/35"])
        check(url is not None, "serve says where it listens")
        serve_port = int(re.search(r":(\d+)/$", url).group(1))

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

        check(sim.command("set jam 0x030000") == "ok", "jam injected")
        check(wait_until(lambda: query('vumo_printer_reason{reason="media-jam-error"}').get(printer) == "1", 20),
              "the jam shows as the printer's error series")
        check(query('vumo_printer_state{state="error"}').get(printer) == "1", "its state series says error")
        check(query("vumo_printer_error_code").get(printer) == str(0x030000), "its error code series")
    finally:
        stop(prom)
        stop(serve)
        if sim:
            sim.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
