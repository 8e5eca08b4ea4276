#!/usr/bin/python3
"""Opens a local page in headless Chromium, reports what the page shows, optionally runs a
script in it and waits for the download that script starts.

Usage: chromium_page.py PAGE_FILE OUT_DIR [--eval JS] [--report JS] [--screenshot FILE]

Talks to the browser over --remote-debugging-pipe (file descriptors 3 and 4, messages ended
by NUL), so nothing listens on a port. Prints one JSON object:
  {"report": <value of the --report expression after load>,
   "eval_error": <exception text of --eval, or null>,
   "download": {"name": ..., "path": ...} or null,
   "exceptions": [...], "console": [...], "log": [...]}
Downloads go to OUT_DIR/downloads; the browser profile lives in OUT_DIR/profile.
"""

import argparse
import fcntl
import json
import os
import pathlib
import select
import subprocess
import sys
import time

CHROMIUM = "/usr/bin/chromium"


class Browser:
    def __init__(self, profile):
        to_browser_r, self.to_browser_w = os.pipe()
        self.from_browser_r, from_browser_w = os.pipe()
        # The browser reads commands on fd 3 and writes answers on fd 4. The pipe ends are
        # first moved out of the way so that neither is overwritten by the other.
        def wire():
            high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)
        self.proc = subprocess.Popen(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--hide-scrollbars", "--window-size=1200,900",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=wire, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_browser_w, json.dumps(msg).encode() + b"\0")
        return self.next_id

    def read_one(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("browser did not answer")
            ready, _, _ = select.select([self.from_browser_r], [], [], left)
            if ready:
                chunk = os.read(self.from_browser_r, 1 << 20)
                if not chunk:
                    raise EOFError("browser closed the pipe")
                self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self.send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            msg = self.read_one(deadline)
            if msg.get("id") == wanted:
                if "error" in msg:
                    raise RuntimeError(method + ": " + json.dumps(msg["error"]))
                return msg.get("result", {})
            self.events.append(msg)

    def wait_event(self, method, timeout=30, where=lambda p: True):
        deadline = time.monotonic() + timeout
        for i, msg in enumerate(self.events):
            if msg.get("method") == method and where(msg.get("params", {})):
                return self.events.pop(i)["params"]
        while True:
            msg = self.read_one(deadline)
            if msg.get("method") == method and where(msg.get("params", {})):
                return msg["params"]
            self.events.append(msg)

    def close(self):
        try:
            self.send("Browser.close")
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("page")
    ap.add_argument("out_dir")
    ap.add_argument("--eval", default=None)
    ap.add_argument("--report", default="null")
    ap.add_argument("--screenshot", default=None)
    ap.add_argument("--download-timeout", type=float, default=40)
    args = ap.parse_args()

    out = pathlib.Path(args.out_dir)
    downloads = (out / "downloads").resolve()
    downloads.mkdir(parents=True, exist_ok=True)
    browser = Browser(str((out / "profile").resolve()))
    result = {"report": None, "eval_error": None, "download": None,
              "exceptions": [], "console": [], "log": []}
    try:
        browser.call("Browser.setDownloadBehavior",
                     {"behavior": "allow", "downloadPath": str(downloads), "eventsEnabled": True})
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            browser.call(domain + ".enable", session=session)
        browser.call("Page.navigate", {"url": pathlib.Path(args.page).resolve().as_uri()}, session=session)
        browser.wait_event("Page.loadEventFired", timeout=40)

        value = browser.call("Runtime.evaluate", {"expression": args.report, "returnByValue": True},
                             session=session)
        result["report"] = value.get("result", {}).get("value")
        if args.screenshot:
            shot = browser.call("Page.captureScreenshot", {"format": "png"}, session=session)
            import base64
            pathlib.Path(args.screenshot).write_bytes(base64.b64decode(shot["data"]))
        if args.eval:
            answer = browser.call("Runtime.evaluate", {"expression": args.eval, "awaitPromise": True},
                                  session=session)
            if "exceptionDetails" in answer:
                details = answer["exceptionDetails"]
                result["eval_error"] = details.get("exception", {}).get("description") or details.get("text")
            else:
                try:
                    begin = browser.wait_event("Browser.downloadWillBegin", timeout=args.download_timeout)
                    done = browser.wait_event(
                        "Browser.downloadProgress", timeout=args.download_timeout,
                        where=lambda p: p.get("guid") == begin["guid"] and p.get("state") in ("completed", "canceled"))
                    if done["state"] == "completed":
                        name = begin["suggestedFilename"]
                        result["download"] = {"name": name, "path": str(downloads / name)}
                except TimeoutError:
                    pass
    finally:
        for msg in browser.events:
            method = msg.get("method")
            params = msg.get("params", {})
            if method == "Runtime.exceptionThrown":
                d = params.get("exceptionDetails", {})
                result["exceptions"].append(d.get("exception", {}).get("description") or d.get("text"))
            elif method == "Runtime.consoleAPICalled":
                result["console"].append(" ".join(str(a.get("value", a.get("description", "")))
                                                  for a in params.get("args", [])))
            elif method == "Log.entryAdded":
                result["log"].append(params.get("entry", {}).get("text"))
        browser.close()
    print(json.dumps(result), flush=True)


if __name__ == "__main__":
    main()
