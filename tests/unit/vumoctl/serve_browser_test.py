#!/usr/bin/python3
"""vumoctl serve's status page in a real browser (Debian's chromium, headless, driven by
selenium) against three printer-sims: every printer gets a card; a jam on one turns its card to
the error state at the first or second poll after it, without a reload; a printer that vanishes
shows as not reachable; a stopped server shows the page's own "not connected". Screenshots at
phone and desktop widths go to OUT_DIR.

usage: serve_browser_test.py PRINTER_SIM VUMOCTL OUT_DIR
Everything runs on loopback; every process it starts is stopped by its id."""
import os
import shutil
import signal
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

from serve_test_lib import Sim, check, failures, start_serve, stop, wait_until

SIM, VUMOCTL, OUT = sys.argv[1], sys.argv[2], sys.argv[3]
INTERVAL = 0.5


def main():
    tmp = tempfile.mkdtemp(prefix="serve_browser_")
    os.makedirs(OUT, exist_ok=True)
    sims, serve, driver = [], None, None
    try:
        sims = [Sim(SIM, tmp, "a", 35), Sim(SIM, tmp, "b", 35), Sim(SIM, tmp, "c", 5)]
        ids = [s.id for s in sims]
        args = ["--interval", str(INTERVAL)]
        for i, m in zip(ids, (35, 35, 5)):
            args += ["--ip", "%s/%d" % (i, m)]
        serve, url = start_serve(VUMOCTL, tmp, args)
        check(url is not None, "serve says where it listens")

        options = webdriver.ChromeOptions()
        for a in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage", "--user-data-dir=" + os.path.join(tmp, "profile")):
            options.add_argument(a)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
        options.binary_location = "/usr/bin/chromium"
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        driver.set_window_size(1600, 1000)
        driver.get(url)

        def states():
            return driver.execute_script(
                "const o = {}; document.querySelectorAll('.card').forEach(c => o[c.dataset.id] = c.dataset.state); return o;")

        check(wait_until(lambda: states() == {i: "ready" for i in ids}, 15), "three cards, all ready: %s" % states())
        driver.execute_script("window.notReloaded = 42;")

        before = sims[0].status_queries()
        check(sims[0].command("set jam 0x030000") == "ok", "jam injected")
        t0 = time.monotonic()
        check(wait_until(lambda: states().get(ids[0]) == "error", 10), "the jammed printer's card shows the error")
        polls = (sims[0].status_queries() - before) / 2.0
        print("     card turned after %.2f s, %.1f polls" % (time.monotonic() - t0, polls))
        # Each poll asks the status twice; one more poll may have begun meanwhile.
        check(polls <= 3, "the card turned at the first or second poll after the jam (%.1f polls)" % polls)
        check(driver.execute_script("return window.notReloaded") == 42, "the page was not reloaded")
        card = driver.execute_script("return document.querySelector('.card[data-id=\"%s\"]').innerText" % ids[0])
        check("Paper Jam!" in card and "Error: Paper jam" in card, "the card has the headline: %r" % card)
        check(states().get(ids[1]) == "ready", "the others stay ready")

        sims[2].stop()
        check(wait_until(lambda: states().get(ids[2]) == "gone", 10), "the vanished printer's card shows it gone")
        card = driver.execute_script("return document.querySelector('.card[data-id=\"%s\"]').innerText" % ids[2])
        check("Not reachable" in card and "Reason\nrefused" in card, "the gone card says so, and why: %r" % card)
        summary = driver.execute_script("return document.getElementById('summary').textContent")
        check(summary == "3 printers, 2 need attention", "the summary: %r" % summary)

        driver.save_screenshot(os.path.join(OUT, "desktop.png"))
        driver.set_window_size(2560, 1440)  # a booth's big screen: the type grows with it
        time.sleep(0.3)
        big = driver.execute_script("return parseFloat(getComputedStyle(document.documentElement).fontSize)")
        check(big > 20, "the type is larger on a big screen (%.1f px)" % big)
        driver.save_screenshot(os.path.join(OUT, "booth-screen.png"))
        driver.set_window_size(390, 844)
        time.sleep(0.3)
        width = driver.execute_script("return document.documentElement.scrollWidth")
        check(width <= 390, "nothing wider than a phone's screen (%d px)" % width)
        driver.save_screenshot(os.path.join(OUT, "phone.png"))

        serve.send_signal(signal.SIGTERM)
        check(serve.wait(5) == 0, "serve ended cleanly on SIGTERM")
        banner = lambda: driver.execute_script(
            "const e = document.getElementById('conn'); return getComputedStyle(e).display !== 'none' && e.innerText;")
        text = wait_until(banner, 10)
        check(bool(text) and text.startswith("not connected"), "the page says the server is gone: %r" % text)
        driver.save_screenshot(os.path.join(OUT, "phone-not-connected.png"))
    finally:
        if driver:
            driver.quit()
        stop(serve)
        for s in sims:
            s.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
