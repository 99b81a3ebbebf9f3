#!/usr/bin/env python3
"""Real-browser check of the whole flow: headless Chromium, driven over WebDriver by the
Debian chromedriver, opens the page from the running server, picks a day, submits the form and
must find the stand-in site's menu on the page that comes back.

Usage: browser_test.py SERVER_BINARY TEMPLATE DEMO_SITE SCREENSHOT_PNG
Exit status 0 on success, 77 when Chromium or chromedriver is not installed (CTest: skipped).
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SKIP = 77


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, timeout=20.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


class WebDriver:
    """The few W3C WebDriver commands the test needs, over plain HTTP."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def start(self, profile_dir):
        args = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-first-run",
                f"--user-data-dir={profile_dir}", "--window-size=900,1200"]
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": CHROMIUM, "args": args}}}}
        value = self.call("POST", "/session", caps)
        self.session = value["sessionId"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def get(self, url):
        self.call("POST", self.s("/url"), {"url": url})

    def find(self, css):
        value = self.call("POST", self.s("/element"), {"using": "css selector", "value": css})
        return next(iter(value.values()))

    def click(self, element):
        self.call("POST", self.s(f"/element/{element}/click"), {})

    def text(self, element):
        return self.call("GET", self.s(f"/element/{element}/text"))

    def clear_and_type(self, element, keys):
        self.call("POST", self.s(f"/element/{element}/clear"), {})
        self.call("POST", self.s(f"/element/{element}/value"), {"text": keys})

    def screenshot(self, path):
        png = base64.b64decode(self.call("GET", self.s("/screenshot")))
        with open(path, "wb") as f:
            f.write(png)

    def quit(self):
        if self.session:
            try:
                self.call("DELETE", self.s(""))
            except Exception:  # the browser may already be gone; the driver is stopped next
                pass


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    server_bin, template, demo_site, screenshot = sys.argv[1:]
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        print("SKIP: chromium or chromedriver not installed (scripts/setup installs them)")
        return SKIP

    procs = []
    work = tempfile.mkdtemp(prefix="lunch-browser-")
    try:
        demo_port = free_port()
        procs.append(subprocess.Popen([sys.executable, demo_site, "--port", str(demo_port)],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(demo_port)

        shutil.copy(template, os.path.join(work, "home.zehtml"))
        env = dict(os.environ, http_proxy=f"http://127.0.0.1:{demo_port}")
        for name in ("HTTP_PROXY", "NO_PROXY", "no_proxy", "REQUEST_METHOD"):
            env.pop(name, None)
        server_log = open(os.path.join(work, "server.log"), "wb")
        procs.append(subprocess.Popen([server_bin], cwd=work, env=env,
                                      stdout=subprocess.DEVNULL, stderr=server_log))
        wait_port(4000)

        driver_port = free_port()
        procs.append(subprocess.Popen([CHROMEDRIVER, f"--port={driver_port}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_port(driver_port)

        wd = WebDriver(driver_port)
        wd.start(os.path.join(work, "profile"))
        try:
            wd.get("http://localhost:4000/")
            before = wd.text(wd.find("#menu"))
            if "No menu has been looked up yet" not in before:
                raise RuntimeError(f"unexpected first page: {before!r}")
            wd.click(wd.find("#day option[value=tuesday]"))
            wd.clear_and_type(wd.find("#how"), "vegetarian")
            wd.click(wd.find("button[type=submit]"))
            deadline = time.monotonic() + 20
            shown = ""
            while time.monotonic() < deadline:
                try:
                    shown = wd.text(wd.find("#menu"))
                except RuntimeError:
                    shown = ""
                if "Chickpea curry with rice" in shown:
                    break
                time.sleep(0.1)
            wd.screenshot(screenshot)
            if "Chickpea curry with rice" not in shown:
                raise RuntimeError(f"menu not shown after submit: {shown!r}")
            print(f"ok: the page shows the looked-up menu; screenshot in {screenshot}")
            print("menu text as shown:", shown.replace("\n", " | "))
        finally:
            wd.quit()
        return 0
    finally:
        for p in reversed(procs):
            p.terminate()
        for p in reversed(procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
