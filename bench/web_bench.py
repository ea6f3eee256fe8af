#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page's figures in headless Chromium, run by bench/web_bench.cpp inside
the lab's PC namespace against the headless program and its simulated devices.

  1. bytes the browser received for the first load (empty cache, sign-in, until
     the device table is full), every file, from the DevTools network events;
  2. time from navigation to a full device table, over N loads;
  3. time from a route sent on the control socket to the page showing it, alone
     and while other receivers change;
  4. a CPU profile of the page while devices change (renames and routes through
     the control socket at a bounded rate), and the page's JavaScript heap,
     DOM nodes and long tasks while they keep changing for the given time.

Every wait is bounded (a count or a deadline). Figures go to standard output as
markdown tables; exit status 0 when every step ran (goals are reported, not
enforced)."""

import argparse
import json
import socket
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

problems = []


def say(text):
    print(text, flush=True)


def problem(text):
    say("PROBLEM " + text)
    problems.append(text)


def quantile(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))] if s else float("nan")


def goal_line(name, values, goal, unit="ms"):
    if not values:
        problem(f"{name}: no samples")
        return
    p50, p99 = quantile(values, 0.5), quantile(values, 0.99)
    verdict = "met" if p99 < goal else "MISSED"
    say(f"| {name} | {len(values)} | {p50:.1f} | {p99:.1f} | {min(values):.1f} | {max(values):.1f} | "
        f"{verdict} (p99 < {goal} {unit}) |")


class Control:
    """The program's control socket: one request line, one reply line."""

    def __init__(self, path):
        self.path = path
        self.sock = None
        self.buf = b""

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(self.path)
        self.buf = b""

    def call(self, request):
        if self.sock is None:
            self.connect()
        try:
            self.sock.sendall((json.dumps(request) + "\n").encode())
            while b"\n" not in self.buf:
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise OSError("the control socket closed")
                self.buf += chunk
        except OSError:
            self.sock.close()
            self.sock = None
            raise
        line, self.buf = self.buf.split(b"\n", 1)
        return json.loads(line)


def start_browser(profile, network_log=False):
    options = webdriver.ChromeOptions()
    for o in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1440,900",
              "--user-data-dir=" + tempfile.mkdtemp(dir=profile), "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-default-apps", "--metrics-recording-only", "--enable-precise-memory-info"):
        options.add_argument(o)
    if network_log:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(10)
    driver.set_page_load_timeout(20)
    return driver


def rows(driver):
    return driver.execute_script("return document.querySelectorAll('#device-table tbody tr').length")


def wait_rows(driver, n, seconds):
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.02).until(lambda d: rows(d) >= n)
        return True
    except Exception:
        return False


# The page draws only the view on show: in the routing view the matrix holds a
# row per receiver and every crosspoint is drawn.
MATRIX_FULL = """
const body = document.querySelector('#matrix tbody');
return body.rows.length === arguments[0] && body.querySelectorAll('button[aria-pressed]').length > 0;
"""


def wait_matrix(driver, receivers, seconds):
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.02).until(
            lambda d: d.execute_script(MATRIX_FULL, receivers))
        return True
    except Exception:
        return False


def sign_in(driver, url, password, n):
    driver.get(url)
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "password").is_displayed())
    driver.find_element(By.ID, "password").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "#sign-in-form button").click()
    return wait_rows(driver, n, 20)


# ---- 1. bytes of the first load ----

def first_load_bytes(a):
    """A fresh profile (nothing cached): the page, the sign-in, until the table
    holds every device. Bytes are what reached the browser over the wire
    (headers and bodies), per request, from the DevTools network events; the
    event stream counts what came of it until then (its first burst)."""
    driver = start_browser(a.profile, network_log=True)
    try:
        driver.get_log("performance")  # whatever the blank start page made
        if not sign_in(driver, a.url, a.password, a.devices):
            problem(f"first load: the table did not fill ({rows(driver)} rows)")
        time.sleep(0.5)  # the rest of the first burst and the upgrades list
        table = requests_of(driver.get_log("performance"), a.url)
        report_bytes("first load, empty cache, with the sign-in", table, a.goal_kb)
        # Signed in, a reload: the files are revalidated against their ETags.
        driver.get_log("performance")
        driver.get(a.url)
        if not wait_rows(driver, a.devices, 20):
            problem("reload: the table did not fill")
        time.sleep(0.5)
        report_bytes("reload, signed in, files cached", requests_of(driver.get_log("performance"), a.url), a.goal_kb)
        # Signed in, the cache emptied: every file again, no sign-in.
        driver.execute_cdp_cmd("Network.clearBrowserCache", {})
        driver.get_log("performance")
        driver.get(a.url)
        if not wait_rows(driver, a.devices, 20):
            problem("load with the cache emptied: the table did not fill")
        time.sleep(0.5)
        report_bytes("load signed in, cache emptied", requests_of(driver.get_log("performance"), a.url), a.goal_kb)
    finally:
        driver.quit()


def requests_of(log, origin):
    """The page's requests (its origin only: the browser's own pages are not
    counted): requestId -> url, type, status, wire bytes, decoded body bytes."""
    table = {}
    for entry in log:
        m = json.loads(entry["message"])["message"]
        method, p = m.get("method", ""), m.get("params", {})
        rid = p.get("requestId")
        if method == "Network.requestWillBeSent":
            if p["request"]["url"].startswith(origin):
                table.setdefault(rid, {"url": p["request"]["url"], "status": 0, "chunks": 0, "body": 0,
                                       "finished": None, "type": p.get("type", ""), "coding": ""})
        elif rid in table:
            r = table[rid]
            if method == "Network.responseReceived":
                res = p["response"]
                r["status"] = res["status"]
                r["type"] = p.get("type", r["type"])
                r["headers"] = res.get("encodedDataLength", 0)
                r["coding"] = {k.lower(): v for k, v in res.get("headers", {}).items()}.get("content-encoding", "")
            elif method == "Network.dataReceived":
                r["chunks"] += p.get("encodedDataLength", 0)
                r["body"] += p.get("dataLength", 0)
            elif method == "Network.loadingFinished":
                r["finished"] = p.get("encodedDataLength", 0)
            elif method == "Network.eventSourceMessageReceived":
                r["messages"] = r.get("messages", 0) + 1
    for r in table.values():
        # A finished request knows its whole wire size. An open one (the event
        # stream) has its headers and what came so far; Chromium does not
        # always give its chunks' wire sizes, but without a content coding its
        # body went over the wire as it is.
        if r["finished"] is not None:
            r["wire"] = r["finished"]
        else:
            r["wire"] = r.get("headers", 0) + (r["chunks"] if r["coding"] else max(r["chunks"], r["body"]))
    return table


def report_bytes(title, table, goal_kb):
    say(f"\n### Bytes: {title}\n")
    say("| request | type | status | bytes received | body (decoded) |\n|---|---|---|---|---|")
    total = 0
    for r in table.values():
        path = "/" + r["url"].split("/", 3)[-1]
        extra = f", {r['messages']} events" if "messages" in r else ""
        extra += "" if r["finished"] is not None else " (open)"
        say(f"| {path} | {r['type']} | {r['status']} | {r['wire']} | {r['body']}{extra} |")
        total += r["wire"]
    verdict = "met" if total < goal_kb * 1024 else "MISSED"
    say(f"| all {len(table)} requests | | | {total} ({total / 1024:.1f} KB) | |\n\n"
        f"{title}: {total / 1024:.1f} KB: {verdict} (goal < {goal_kb} KB)")


# ---- 2. navigation to a full table ----

# Runs before the page's own scripts on every load: the moment the table's
# body holds every device (performance.now() counts from the navigation's
# start), and the next frame after it (the rows painted).
FILL_WATCH = """
window.__fill = {want: %d, rows: 0, at: 0, frame: 0};
new MutationObserver((records, observer) => {
  const body = document.querySelector('#device-table tbody');
  if (!body) return;
  window.__fill.rows = body.childElementCount;
  if (body.childElementCount >= window.__fill.want && !window.__fill.at) {
    window.__fill.at = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => setTimeout(() => { window.__fill.frame = performance.now(); }, 0));
  }
}).observe(document, {childList: true, subtree: true});
"""


def navigation_to_table(driver, a):
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": FILL_WATCH % a.devices})
    filled, painted, files = [], [], []
    for _ in range(a.loads):
        driver.get(a.url)
        fill = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            fill = driver.execute_script("return window.__fill")
            if fill and fill["frame"]:
                break
            time.sleep(0.02)
        if not fill or not fill["frame"]:
            problem(f"a load did not fill the table ({fill})")
            continue
        filled.append(fill["at"])
        painted.append(fill["frame"])
        # Where the time went: the files against the table.
        files.append(driver.execute_script("""
          const e = performance.getEntriesByType('resource');
          const last = Math.max(...e.filter(x => x.name.endsWith('.js') || x.name.endsWith('.css'))
                                    .map(x => x.responseEnd));
          return last;"""))
    driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)
    say(f"\n### Navigation to a full device table ({a.devices} rows), {a.loads} loads, signed in, files cached\n")
    say("| measure | loads | p50 ms | p99 ms | min ms | max ms | goal |\n|---|---|---|---|---|---|---|")
    goal_line("navigation start to every row in the table", filled, a.goal_fill_ms)
    goal_line("navigation start to the next frame after it", painted, a.goal_fill_ms)
    goal_line("navigation start to the last script or style sheet received", files, a.goal_fill_ms)


# ---- 3. a route elsewhere to the page ----

# Records, with the wall clock, when the wanted crosspoint becomes pressed.
ROUTE_WATCH = """
if (!window.__want) {
window.__want = {rx: '', tx: '', at: 0};
new MutationObserver((records) => {
  const w = window.__want;
  if (!w.rx || w.at) return;
  for (const r of records) {
    const b = r.target;
    if (b.dataset.tx === w.tx && b.getAttribute('aria-pressed') === 'true' &&
        b.closest('tr').dataset.rx === w.rx) {
      w.at = performance.timeOrigin + performance.now();
      return;
    }
  }
}).observe(document.querySelector('#matrix tbody'), {attributes: true, attributeFilter: ['aria-pressed'], subtree: true});
}
"""

# Long tasks (over 50 ms) of the page's thread since the last reset. Entries
# that overlap one already counted (Chromium can report a task more than once)
# add only the time beyond it.
LONG_TASKS = """
if (!window.__long) {
window.__long = {count: 0, reported: 0, total: 0, max: 0, end: 0};
new PerformanceObserver((list) => {
  const l = window.__long;
  for (const e of list.getEntries()) {
    l.reported++;
    const end = e.startTime + e.duration;
    if (end <= l.end) continue;
    if (e.startTime >= l.end) l.count++;
    l.total += end - Math.max(e.startTime, l.end);
    l.end = end;
    l.max = Math.max(l.max, e.duration);
  }
}).observe({type: 'longtask'});
}
"""


def long_tasks(driver, reset=True):
    got = driver.execute_script("const l = window.__long; return l ? {...l} : null")
    if reset:
        driver.execute_script("if (window.__long) Object.assign(window.__long, {count: 0, reported: 0, total: 0, max: 0})")
    return got or {"count": 0, "reported": 0, "total": 0, "max": 0}


def say_long(what, got, seconds):
    say(f"long tasks (over 50 ms) on the page's thread {what}: {got['count']} in {seconds:.0f} s "
        f"({got['reported']} reported), "
        f"{got['total']:.0f} ms in all ({100 * got['total'] / 1000 / max(seconds, 1):.0f} % of the time), "
        f"the longest {got['max']:.0f} ms")


def listing(control):
    reply = control.call({"request": "devices"})
    rx = [d for d in reply["devices"] if d["role"] == "rx" and d["connected"]]
    tx = {d["channel"]: d for d in reply["devices"] if d["role"] == "tx" and d["connected"]}
    return rx, tx


def clock_check(driver):
    """How far the page's wall clock (timeOrigin + now) falls outside the
    script's before and after the call (0: they agree)."""
    worst = 0.0
    for _ in range(5):
        before = time.time() * 1000
        page = driver.execute_script("return performance.timeOrigin + performance.now()")
        after = time.time() * 1000
        worst = max(worst, before - page, page - after)
    return worst


class Churn:
    """Renames and routes of receivers on a control connection of its own, the
    n-th change at start + n / rate; bounded by a count and by the clock."""

    def __init__(self, path, rx, channels, rate, tag):
        self.control = Control(path)
        self.rx, self.channels, self.rate, self.tag = rx, channels, rate, tag
        self.sent = self.refused = 0
        self.last_name = ""
        self.stop = threading.Event()
        self.go = threading.Event()  # cleared: held (no change goes out)
        self.go.set()
        self.idle = threading.Event()  # set while held and nothing is in flight
        self.thread = None

    def step(self):
        r = self.rx[self.sent % len(self.rx)]
        if self.sent % 2 == 0:
            self.last_name = f"{self.tag} {self.sent % 1000}"
            request = {"request": "rename", "device": r["device"], "name": self.last_name}
        else:
            request = {"request": "route", "receiver": r["device"],
                       "channel": self.channels[(self.sent // 2) % len(self.channels)]}
        try:
            if not self.control.call(request).get("ok"):
                self.refused += 1
        except OSError as e:
            problem(f"control socket: {e}")
        self.sent += 1

    def run(self, seconds):
        start = time.monotonic()
        end = start + seconds
        budget = int(self.rate * seconds) + 1
        paced = 0  # changes since the pace was last set
        while not self.stop.is_set() and self.sent < budget and time.monotonic() < end:
            if not self.go.is_set():
                self.idle.set()
                self.go.wait(60)
                self.idle.clear()
                start, paced = time.monotonic(), 0  # no burst to catch up after a hold
                continue
            self.step()
            paced += 1
            pause = start + paced / self.rate - time.monotonic()
            if pause > 0:
                self.stop.wait(pause)
        self.idle.set()

    def hold(self):
        """Stops sending until release; returns when nothing is in flight."""
        self.go.clear()
        self.idle.wait(15)

    def release(self):
        self.go.set()

    def start(self, seconds):
        self.thread = threading.Thread(target=self.run, args=(seconds,), daemon=True)
        self.thread.start()

    def end(self):
        self.stop.set()
        if self.thread:
            self.thread.join(15)


def shows_name(driver, name, seconds=5):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if name in driver.execute_script(
                "return [...document.querySelectorAll('#device-table tbody th, #matrix tbody th')]"
                ".map(e => e.firstChild ? e.firstChild.textContent : '')"):
            return True
        time.sleep(0.05)
    return False


def measure_routes(driver, control, rx, tx, count, offset):
    """Routes one at a time; the time from sending each to the page pressing its crosspoint."""
    channels = sorted(tx)
    times, missed = [], 0
    for k in range(count):
        r = rx[(offset + k * 37) % len(rx)]  # spread over the matrix
        choices = [c for c in channels if c != r["channel"]]
        c = choices[k % len(choices)]
        driver.execute_script("window.__want = {rx: arguments[0], tx: arguments[1], at: 0}",
                              str(r["device"]), str(tx[c]["device"]))
        sent = time.time() * 1000
        reply = control.call({"request": "route", "receiver": r["device"], "channel": c})
        if not reply.get("ok"):
            problem(f"route refused: {reply}")
            continue
        r["channel"] = c
        seen = 0
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            seen = driver.execute_script("return window.__want.at")
            if seen:
                break
            time.sleep(0.01)
        if seen:
            times.append(seen - sent)
        else:
            missed += 1
        time.sleep(0.1)
    return times, missed


def route_to_page(driver, control, a):
    driver.get(a.url + "#routing")
    driver.refresh()  # a fresh page: the address differs from the last one only in its fragment
    if not wait_matrix(driver, len(listing(control)[0]), 20):
        problem("routing view: the matrix did not fill")
    driver.execute_script(ROUTE_WATCH)
    driver.execute_script(LONG_TASKS)
    skew = clock_check(driver)
    rx, tx = listing(control)
    if len(tx) < 2 or not rx:
        problem(f"routes: {len(rx)} receivers, transmitters on channels {sorted(tx)}")
        return
    long_tasks(driver)
    started = time.monotonic()
    quiet, missed = measure_routes(driver, control, rx, tx, a.routes, 0)
    quiet_long = long_tasks(driver)
    quiet_s = time.monotonic() - started
    # The same while the other receivers change: the page redraws meanwhile.
    busy_rx = rx[: len(rx) // 2]
    churn = Churn(control.path, rx[len(rx) // 2:], sorted(tx), a.rate, "Busy")
    churn.start(10 * a.routes)
    started = time.monotonic()
    busy, busy_missed = measure_routes(driver, control, busy_rx, tx, a.routes, 1)
    busy_s = time.monotonic() - started
    churn.end()
    busy_long = long_tasks(driver)
    say(f"\n### A route through the control socket to the page showing it (routing view), {a.routes} routes each\n")
    say(f"(the page's clock against the script's: within {max(skew, 0):.2f} ms; routes not shown within 5 s: "
        f"{missed} alone, {busy_missed} with churn)\n")
    say("| measure | routes | p50 ms | p99 ms | min ms | max ms | goal |\n|---|---|---|---|---|---|---|")
    goal_line("route sent to the crosspoint pressed", quiet, a.goal_route_ms)
    goal_line(f"the same while other receivers change ({a.rate:g} a second)", busy, a.goal_route_ms)
    say("")
    say_long("during the routes alone", quiet_long, quiet_s)
    say_long(f"during the routes with churn ({churn.sent} changes)", busy_long, busy_s)
    if missed or busy_missed:
        problem(f"{missed + busy_missed} routes did not show on the page")


# ---- 4. where the page's time goes, and its heap, while devices churn ----

def profile_under_churn(driver, control, a, seconds):
    """A sampling CPU profile of the page while devices change: its functions
    by their own time and the views' draw functions with what they call."""
    rx, tx = listing(control)
    driver.execute_cdp_cmd("Profiler.enable", {})
    driver.execute_cdp_cmd("Profiler.setSamplingInterval", {"interval": 200})
    driver.execute_cdp_cmd("Profiler.start", {})
    churn = Churn(control.path, rx, sorted(tx), a.rate, "Profile")
    churn.run(seconds)
    profile = driver.execute_cdp_cmd("Profiler.stop", {})["profile"]
    driver.execute_cdp_cmd("Profiler.disable", {})
    nodes = {n["id"]: n for n in profile["nodes"]}
    self_us = {n["id"]: 0 for n in profile["nodes"]}
    for sample, delta in zip(profile["samples"], profile["timeDeltas"][1:] + [0]):
        self_us[sample] += delta
    total_us = sum(self_us.values()) or 1

    def where(n):
        f = n["callFrame"]
        name = f["functionName"] or "(anonymous)"
        url = f["url"].rsplit("/", 1)[-1]
        return f"{name} {url}:{f['lineNumber'] + 1}" if url else name

    own = {}
    for nid, us in self_us.items():
        own[where(nodes[nid])] = own.get(where(nodes[nid]), 0) + us
    # Inclusive time of each function: its nodes' subtrees (each counted once per stack).
    inclusive = {}

    def subtree(nid, on_stack):
        n = nodes[nid]
        us = self_us[nid] + sum(subtree(c, on_stack | {where(n)}) for c in n.get("children", []))
        if where(n) not in on_stack:
            inclusive[where(n)] = inclusive.get(where(n), 0) + us
        return us

    subtree(profile["nodes"][0]["id"], frozenset())
    say(f"\n### Where the page's time goes while devices change ({seconds} s, {churn.sent} changes, "
        f"CPU profile of the page)\n")
    say("| function | own time ms | share |\n|---|---|---|")
    for name, us in sorted(own.items(), key=lambda x: -x[1])[:12]:
        say(f"| {name} | {us / 1000:.0f} | {100 * us / total_us:.1f} % |")
    say("\n| draw function, with what it calls | time ms | share |\n|---|---|---|")
    for name, us in sorted(inclusive.items(), key=lambda x: -x[1]):
        if name.split(" ")[0] in ("renderDevices", "renderRouting", "renderWalls", "renderUpgrades", "renderVerdict"):
            say(f"| {name} | {us / 1000:.0f} | {100 * us / total_us:.1f} % |")


def heap_sample(driver):
    # Twice: what the first collection's finalisers free goes with the second.
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    time.sleep(0.2)
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    usage = driver.execute_cdp_cmd("Runtime.getHeapUsage", {})
    dom = driver.execute_cdp_cmd("Memory.getDOMCounters", {})
    memory = driver.execute_script("return performance.memory.usedJSHeapSize")
    return {"used": usage["usedSize"], "total": usage["totalSize"], "memory": memory, "nodes": dom["nodes"],
            "listeners": dom["jsEventListeners"], "documents": dom["documents"]}


def slope_per_minute(points):
    """Least squares slope of (seconds, bytes) in bytes per minute."""
    if len(points) < 2:
        return 0.0
    n = len(points)
    mx = sum(p[0] for p in points) / n
    my = sum(p[1] for p in points) / n
    sxx = sum((p[0] - mx) ** 2 for p in points)
    sxy = sum((p[0] - mx) * (p[1] - my) for p in points)
    return 60 * sxy / sxx if sxx else 0.0


def heap_under_churn(driver, control, a):
    driver.get(a.url + "#routing")
    driver.refresh()  # a fresh page: the address differs from the last one only in its fragment
    if not wait_matrix(driver, len(listing(control)[0]), 20):
        problem("churn: the matrix did not fill")
    driver.execute_script(LONG_TASKS)
    profile_under_churn(driver, control, a, min(20, max(5, a.seconds // 10)))
    long_tasks(driver)
    rx, tx = listing(control)
    say(f"\n### The page's heap while devices change: {a.seconds} s, {a.rate:g} changes a second "
        f"(renames and routes of {len(rx)} receivers through the control socket), sampled every {a.sample} s "
        f"with the changes held for 2 s\n")
    say("| time s | JS heap used (after GC) | heap total | performance.memory | DOM nodes | listeners | "
        "changes sent |\n|---|---|---|---|---|---|---|")
    churn = Churn(control.path, rx, sorted(tx), a.rate, "Churn")
    samples = []
    start = time.monotonic()
    churn.start(a.seconds)
    for k in range(a.seconds // a.sample + 1):  # a sample at the start and after each interval
        pause = start + k * a.sample - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        # Each sample with the changes held a moment, so the page has drawn
        # what came and no draw's garbage is counted.
        churn.hold()
        time.sleep(1.5)
        s = heap_sample(driver)
        s["t"] = time.monotonic() - start
        churn.release()
        s["sent"] = churn.sent
        samples.append(s)
        say(f"| {s['t']:.0f} | {s['used'] / 1024:.0f} KB | {s['total'] / 1024:.0f} KB | "
            f"{s['memory'] / 1024:.0f} KB | {s['nodes']} | {s['listeners']} | {s['sent']} |")
    churn.end()
    elapsed = time.monotonic() - start
    shown = shows_name(driver, churn.last_name) if churn.last_name else False
    if not shown:
        problem(f"the page does not show the last rename ({churn.last_name})")
    got = long_tasks(driver)
    points = [(s["t"], s["used"]) for s in samples]
    settled = points[1:] if len(points) > 2 else points  # from the first interval on
    slope = slope_per_minute(settled)
    first, last = samples[0]["used"], samples[-1]["used"]
    low, high = min(p[1] for p in points), max(p[1] for p in points)
    # Flat: the last third of the samples is on average within 5 % of the first
    # third (after the first sample), whatever the noise of single samples.
    third = max(1, len(settled) // 3)
    early = sum(p[1] for p in settled[:third]) / third
    late = sum(p[1] for p in settled[-third:]) / third
    flat = late - early < 0.05 * early
    say(f"\n{churn.sent} changes sent ({churn.refused} refused); the page showed the last one: {shown}")
    say(f"heap used after GC: {first / 1024:.0f} KB at the start, {last / 1024:.0f} KB at the end "
        f"({(last - first) / 1024:+.0f} KB; between {low / 1024:.0f} and {high / 1024:.0f} KB); slope after the "
        f"first sample {slope / 1024:+.1f} KB a minute; last third against first third {(late - early) / 1024:+.0f} KB: "
        f"{'flat' if flat else 'GROWING'} (goal: flat, taken as under 5 %)")
    say(f"DOM nodes {samples[0]['nodes']} -> {samples[-1]['nodes']}, "
        f"event listeners {samples[0]['listeners']} -> {samples[-1]['listeners']}")
    say_long("meanwhile", got, elapsed)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--url", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--socket", required=True, help="the program's control socket")
    p.add_argument("--profile", required=True, help="a folder for the browser profiles")
    p.add_argument("--devices", type=int, required=True, help="rows the device table must reach")
    p.add_argument("--loads", type=int, default=20)
    p.add_argument("--routes", type=int, default=50)
    p.add_argument("--seconds", type=int, default=600)
    p.add_argument("--sample", type=int, default=60)
    p.add_argument("--rate", type=float, default=10.0, help="changes a second while the heap is watched")
    p.add_argument("--goal-kb", type=int, default=200)
    p.add_argument("--goal-fill-ms", type=int, default=500)
    p.add_argument("--goal-route-ms", type=int, default=200)
    a = p.parse_args()
    a.rate = max(0.1, min(a.rate, 50.0))
    a.sample = max(1, a.sample)

    control = Control(a.socket)
    first_load_bytes(a)
    driver = start_browser(a.profile)
    try:
        if not sign_in(driver, a.url, a.password, a.devices):
            problem(f"sign-in: the table did not fill ({rows(driver)} rows)")
        navigation_to_table(driver, a)
        route_to_page(driver, control, a)
        heap_under_churn(driver, control, a)
    finally:
        driver.quit()
    if problems:
        say(f"\n{len(problems)} problem(s): " + "; ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
