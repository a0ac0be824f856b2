"""Drives Debian's chromium, headless, through the DevTools protocol (over Python's websockets).

browser_driver.py USER_DATA_DIR URL [URL...]
Opens the pages one after another in one tab of one browser (one cookie jar). Each page
reports in the text of its element #result, a JSON object; every change of that text is
printed as one line "page N: TEXT". A page is done when its result holds "done": true, or after
60 s ("page N: timeout"); a URL that the browser would save rather than show is done at once
("page N: download refused"; nothing is saved), and so is one that does not load ("page N:
navigation failed: ERROR"). The browser resolves no host name but 127.0.0.1, so nothing it does
leaves the machine.
"""
import asyncio
import itertools
import json
import os
import subprocess
import sys
import threading

import websockets

CHROMIUM = "/usr/bin/chromium"
PAGE_TIMEOUT = 60
# The text of #result once it is not the given one any more, watched in the page itself.
CHANGED_RESULT = """new Promise((resolve) => {
    const read = () => (document.getElementById('result') || {}).textContent || '';
    const shown = %s;
    if (read() !== shown) { resolve(read()); return; }
    const observer = new MutationObserver(() => {
        if (read() !== shown) { observer.disconnect(); resolve(read()); }
    });
    observer.observe(document, { subtree: true, childList: true, characterData: true });
    setTimeout(() => { observer.disconnect(); resolve(read()); }, %d);
})"""


async def main(user_data_dir, urls):
    browser = subprocess.Popen(
        [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
         "--ignore-certificate-errors", "--user-data-dir=" + user_data_dir, "--remote-debugging-port=0",
         "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
         "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--no-proxy-server",
         "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1", "about:blank"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        endpoint = None
        for line in browser.stderr:
            if line.startswith("DevTools listening on "):
                endpoint = line.split(" on ", 1)[1].strip()
                break
        if endpoint is None:
            print("browser: no DevTools endpoint", flush=True)
            return
        # The browser keeps logging: its pipe is drained, so that it never waits on it.
        threading.Thread(target=browser.stderr.read, daemon=True).start()
        async with websockets.connect(endpoint, max_size=None, ping_interval=None) as cdp:
            ids = itertools.count(1)

            async def call(method, params=None, session=None):
                message_id = next(ids)
                message = {"id": message_id, "method": method, "params": params or {}}
                if session:
                    message["sessionId"] = session
                await cdp.send(json.dumps(message))
                while True:
                    reply = json.loads(await cdp.recv())
                    if reply.get("id") == message_id:
                        return reply.get("result", {})

            await call("Browser.setDownloadBehavior", {"behavior": "deny"})
            target = await call("Target.createTarget", {"url": "about:blank"})
            session = (await call("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True}))[
                "sessionId"]
            for index, url in enumerate(urls):
                navigation = await call("Page.navigate", {"url": url}, session)
                if navigation.get("isDownload"):
                    print("page %d: download refused" % index, flush=True)
                    continue
                if navigation.get("errorText"):
                    print("page %d: navigation failed: %s" % (index, navigation["errorText"]), flush=True)
                    continue
                shown = None
                deadline = asyncio.get_running_loop().time() + PAGE_TIMEOUT
                while True:
                    remaining = deadline - asyncio.get_running_loop().time()
                    if remaining <= 0:
                        print("page %d: timeout" % index, flush=True)
                        break
                    # Answers once the result differs from what was shown, or at the deadline.
                    evaluated = await call("Runtime.evaluate", {
                        "expression": CHANGED_RESULT % (json.dumps(shown), int(remaining * 1000)),
                        "awaitPromise": True, "returnByValue": True}, session)
                    text = evaluated.get("result", {}).get("value", "")
                    if text != shown:
                        shown = text
                        print("page %d: %s" % (index, text), flush=True)
                    try:
                        if json.loads(text).get("done"):
                            break
                    except ValueError:
                        pass
    finally:
        browser.terminate()
        browser.wait()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2:]))
    sys.stdout.flush()
    os._exit(0)
