#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web page in headless Chromium, run by tests/lab/web_page_test.cpp inside
the lab's PC namespace against the headless program and simulated devices.

Every wait is bounded (WebDriverWait with a time-out, loops with a count).
Exit status 0 when every check held; the failures are printed otherwise."""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

SIZES = [(390, 844), (820, 1180), (1440, 900)]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait(driver, cond, seconds, what):
    def holds(d):
        try:
            return cond(d)
        except (NoSuchElementException, StaleElementReferenceException):
            return False  # redrawn under us: look again
    try:
        WebDriverWait(driver, seconds, poll_frequency=0.02).until(holds)
        return check(True, what)
    except Exception as e:  # a time-out, or the page not as expected
        return check(False, f"{what} ({type(e).__name__})")


def click(driver, css):
    """Clicks the element, found again if the page redrew it meanwhile."""
    for _ in range(20):
        try:
            driver.find_element(By.CSS_SELECTOR, css).click()
            return True
        except StaleElementReferenceException:
            time.sleep(0.05)
    return check(False, f"clicking {css}")


def text_of(driver, css):
    return [e.text for e in driver.find_elements(By.CSS_SELECTOR, css)]


def fetch(driver, method, path, body=None, headers=None):
    """A request from the page's own origin; status and reply."""
    return driver.execute_async_script(
        """const [method, path, body, headers, done] = arguments;
           fetch(path, {method, headers: headers || {}, body: body ? JSON.stringify(body) : undefined})
             .then(async r => done([r.status, await r.text()])).catch(e => done([0, String(e)]));""",
        method, path, body, headers)


def log_has(path, needle):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return needle in f.read()
    except OSError:
        return False


def count_lines(path, needle):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return sum(needle in line for line in f)
    except OSError:
        return 0


def jytq_json(jytq, args):
    r = subprocess.run(jytq + args + ["--json"], capture_output=True, text=True, timeout=30)
    try:
        return json.loads(r.stdout)
    except ValueError:
        return {"jytq": r.stdout + r.stderr}


def log_rows(driver):
    """The Log view's rows as [time, text, shown]."""
    return driver.execute_script(
        """return [...document.querySelectorAll('#log-table tbody tr')]
             .map(r => [r.cells[0].textContent, r.cells[1].textContent, !r.hidden]);""")


def answer_confirm(driver, accept):
    """The text of the page's question, answered."""
    try:
        WebDriverWait(driver, 5).until(lambda d: d.switch_to.alert)
    except Exception:
        return ""
    alert = driver.switch_to.alert
    text = alert.text
    if accept:
        alert.accept()
    else:
        alert.dismiss()
    return text


def ask_test(prefix, what, answer):
    open(f"{prefix}.{what}", "w").close()
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and not os.path.exists(f"{prefix}.{answer}"):
        time.sleep(0.05)
    return check(os.path.exists(f"{prefix}.{answer}"), f"the program is {answer}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--url", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--sim-log", required=True)
    p.add_argument("--jytq", required=True, help="jytq with its environment, as a JSON list")
    p.add_argument("--devices", required=True, help="the simulated devices' names, as a JSON list")
    p.add_argument("--shots", required=True)
    p.add_argument("--make-image", required=True, help="the simulator's make-test-image.sh")
    p.add_argument("--profile", required=True)
    p.add_argument("--axe", default="", help="axe.min.js of axe-core (npm); empty: no audit")
    p.add_argument("--ask", required=True, help="files PREFIX.stop and PREFIX.start ask the test to stop and "
                                                "start the program; PREFIX.stopped and PREFIX.started answer")
    a = p.parse_args()
    names = json.loads(a.devices)
    jytq = json.loads(a.jytq)
    os.makedirs(a.shots, exist_ok=True)

    options = webdriver.ChromeOptions()
    for o in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1440,900",
              "--user-data-dir=" + tempfile.mkdtemp(dir=a.profile), "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-default-apps", "--metrics-recording-only"):
        options.add_argument(o)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(10)
    driver.set_page_load_timeout(20)
    try:
        run(driver, a, names, jytq)
    finally:
        driver.quit()
    if failures:
        print(f"{len(failures)} check(s) failed", flush=True)
        return 1
    return 0


def audit(driver, axe, view):
    """axe-core over the page as it is: no serious or critical violation."""
    if not axe:
        print(f"note: no axe-core: {view} not audited (scripts/setup.sh installs it)", flush=True)
        return
    with open(axe, encoding="utf-8") as f:
        driver.execute_script(f.read())
    result = driver.execute_async_script(
        "const done = arguments[0]; axe.run(document).then(r => done(r.violations)).catch(e => done(String(e)));")
    if isinstance(result, str):
        check(False, f"axe-core ran on {view}: {result}")
        return
    bad = [v for v in result if v.get("impact") in ("serious", "critical")]
    for v in result:
        print(f"axe {view}: {v.get('impact')} {v['id']}: {v['help']} "
              f"({', '.join(n['target'][0] for n in v['nodes'][:3])})", flush=True)
    check(not bad, f"no serious or critical accessibility violation on {view} ({len(result)} in all)")


def screenshots(driver, view, shots, anchor=None):
    """Each size; anchor: the id of an element scrolled to the top first."""
    for w, h in SIZES:
        driver.set_window_size(w, h)
        time.sleep(0.3)  # a frame for the layout of the new width
        if anchor:
            driver.execute_script("document.getElementById(arguments[0]).scrollIntoView()", anchor)
            time.sleep(0.1)
        driver.save_screenshot(os.path.join(shots, f"web-{view}-{w}x{h}.png"))
    driver.set_window_size(1440, 900)


def run(driver, a, names, jytq):
    driver.get(a.url)
    wait(driver, lambda d: d.find_element(By.ID, "password").is_displayed(), 10, "the sign-in form shows")
    audit(driver, a.axe, "sign-in")
    driver.set_window_size(390, 844)
    driver.save_screenshot(os.path.join(a.shots, "web-sign-in-390x844.png"))
    driver.set_window_size(1440, 900)

    # A wrong password is refused with a message; the right one opens the devices.
    box = driver.find_element(By.ID, "password")
    box.send_keys("not the password")
    driver.find_element(By.CSS_SELECTOR, "#sign-in-form button").click()
    wait(driver, lambda d: d.find_element(By.ID, "message").text == "Wrong password.", 10,
         "a wrong password is told")
    box.clear()
    box.send_keys(a.password)
    driver.find_element(By.CSS_SELECTOR, "#sign-in-form button").click()
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-table tbody tr")) == len(names), 15,
         f"the device table lists the {len(names)} simulated devices")
    listed = text_of(driver, "#device-table tbody th")
    check(sorted(listed) == sorted(names), f"every device by name: {listed}")
    wait(driver, lambda d: all(t.startswith("Connected") for t in text_of(d, "#device-table tbody td:nth-child(3)")),
         15, "every device connected")
    check(driver.find_element(By.ID, "live").text == "Live", "the page says it is live")
    cookie = driver.get_cookie("jyt_session") or {}
    check(cookie.get("httpOnly") is True and cookie.get("sameSite") == "Strict",
          f"the session cookie is HttpOnly and SameSite=Strict: {cookie.get('httpOnly')} {cookie.get('sameSite')}")
    audit(driver, a.axe, "devices")
    screenshots(driver, "devices", a.shots)

    status, body = fetch(driver, "GET", "/api/v1/devices")
    listing = json.loads(body)["devices"] if status == 200 else []
    check(status == 200, f"the session reads the API: {status}")
    rx = [d for d in listing if d["role"] == "rx"]
    tx = [d for d in listing if d["role"] == "tx"]
    # A receiver not on the chosen transmitter's channel.
    source = tx[0]
    target = next((d for d in rx if d["channel"] != source["channel"]), rx[0])

    # Route in the matrix: the simulator gets the channel, the page the event.
    driver.get(a.url + "#routing")
    cell = f'#matrix button[aria-label="{source["name"]} to {target["name"]}"]'
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, cell).is_enabled(), 10, "the matrix has the crosspoint")
    check(driver.find_element(By.CSS_SELECTOR, cell).get_attribute("aria-pressed") == "false", "not routed yet")
    driver.find_element(By.CSS_SELECTOR, cell).click()
    needle = f' {target["device"]} set 25 channel {source["channel"]}'
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and not log_has(a.sim_log, needle):
        time.sleep(0.05)
    check(log_has(a.sim_log, needle), f"the simulator got the channel setting ({needle.strip()})")
    wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, cell).get_attribute("aria-pressed") == "true", 5,
         "the matrix shows the route from the event")
    chooser = driver.find_elements(By.XPATH, f'//label[text()="Source for {target["name"]}"]')
    check(len(chooser) == 1, f'the phone list names its chooser "Source for {target["name"]}"')
    audit(driver, a.axe, "routing")
    driver.set_window_size(390, 844)
    time.sleep(0.3)
    audit(driver, a.axe, "routing on a phone")
    driver.set_window_size(1440, 900)
    screenshots(driver, "routing", a.shots)

    # Walls: the imported grid with its preview; bind a transmitter by
    # choosing it, apply; the receivers get the wall's settings.
    driver.get(a.url + "#walls")
    wait(driver, lambda d: "Lobby" in text_of(d, "#wall-list h3"), 10, "the stored wall is listed")
    preview = driver.find_elements(By.CSS_SELECTOR, "#wall-list svg[role=img]")
    said = preview[0].get_attribute("aria-label") if preview else ""
    check(len(preview) == 1 and said.startswith("Grid of ") and "Hall 1" in said and "Hall 2" in said,
          f"the grid's preview is named: {[p.get_attribute('aria-label') for p in preview]}")
    audit(driver, a.axe, "walls")
    screenshots(driver, "walls", a.shots)
    chooser = driver.find_element(By.XPATH, '//label[text()="Transmitter for Lobby"]')
    select = driver.find_element(By.ID, chooser.get_attribute("for"))
    Select(select).select_by_visible_text(tx[1]["name"])
    before = count_lines(a.sim_log, " set ")
    click(driver, 'button[aria-label="Bind the chosen transmitter to Lobby"]')
    wait(driver, lambda d: d.find_element(By.ID, "message").text == "Lobby is bound and applied.", 10,
         "the page tells the wall is bound")
    wait(driver, lambda d: f"transmitter: {tx[1]['name']}" in " ".join(text_of(d, "#wall-list p")), 10,
         "the card names the bound transmitter")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and count_lines(a.sim_log, " set ") == before:
        time.sleep(0.05)
    check(count_lines(a.sim_log, " set ") > before, "the wall's receivers got settings")
    before = count_lines(a.sim_log, " set ")
    click(driver, 'button[aria-label="Apply Lobby"]')
    wait(driver, lambda d: d.find_element(By.ID, "message").text == "Lobby is applied.", 10, "the wall is applied")
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and count_lines(a.sim_log, " set ") == before:
        time.sleep(0.05)
    check(count_lines(a.sim_log, " set ") > before, "applying sends the settings again")

    # Delete all walls: the page asks first, naming how many; No keeps them.
    click(driver, "#delete-walls")
    asked = answer_confirm(driver, False)
    check(asked.startswith("Delete the 1 stored wall?"), f"delete-all asks first, with the count: {asked!r}")
    time.sleep(0.3)
    check("Lobby" in text_of(driver, "#wall-list h3"), "answered no: the wall stays")
    check(len(jytq_json(jytq, ["walls"]).get("walls", [])) == 1, "answered no: the wall is stored")
    click(driver, "#delete-walls")
    answer_confirm(driver, True)
    wait(driver, lambda d: d.find_element(By.ID, "wall-empty").is_displayed() and not text_of(d, "#wall-list h3"), 10,
         "answered yes: no wall is listed")
    check(driver.find_element(By.ID, "message").text == "The 1 wall is deleted.",
          f"the page tells it: {driver.find_element(By.ID, 'message').text!r}")
    stored = jytq_json(jytq, ["walls"])
    check(stored.get("walls") == [], f"no wall is stored: {stored}")
    check(not driver.find_element(By.ID, "delete-walls").is_displayed(), "no delete-all without walls")

    # Upgrades: an image uploaded from the page is checked before anything
    # is sent (a corrupt one is refused with the reason), then the upgrade
    # started on the page is followed to its confirmed version.
    driver.get(a.url + "#upgrades")
    wait(driver, lambda d: d.find_element(By.ID, "upgrade-empty").is_displayed(), 10, "no upgrade yet")
    corrupt = os.path.join(a.profile, "notes.bin")
    with open(corrupt, "w") as f:
        f.write("these are notes, not a firmware image\n" * 100)
    sent_before = count_lines(a.sim_log, "firmware")
    driver.find_element(By.ID, "image").send_keys(corrupt)
    driver.find_element(By.CSS_SELECTOR, "#upload-form button").click()
    wait(driver, lambda d: "notes.bin cannot be used" in d.find_element(By.ID, "message").text and
         "jyt-os" in d.find_element(By.ID, "message").text, 10, "a corrupt image is refused with its reason")
    check(not driver.find_element(By.ID, "verdict").is_displayed(), "no verdict, no upgrade button for it")
    image = os.path.join(a.profile, "tx-2.1.4.4.bin")
    made = subprocess.run(["bash", a.make_image, image], capture_output=True, text=True, timeout=30)
    check(made.returncode == 0, f"a test image: {made.stderr}")
    driver.find_element(By.ID, "image").clear()
    driver.find_element(By.ID, "image").send_keys(image)
    driver.find_element(By.CSS_SELECTOR, "#upload-form button").click()
    wait(driver, lambda d: d.find_element(By.ID, "verdict").is_displayed(), 10, "the image's verdict shows")
    summary = driver.find_element(By.ID, "verdict-summary").text
    check(summary.startswith("Version 2.1.4.4") and "5 of 5 devices take it" in summary, f"the verdict: {summary}")
    check(count_lines(a.sim_log, "firmware") == sent_before, "checking sent nothing to a device")
    audit(driver, a.axe, "upgrades with a verdict")
    click(driver, f'button[aria-label="Upgrade {source["name"]}"]')
    who = f'{source["name"]} (job '
    wait(driver, lambda d: any(t.startswith(who) for t in text_of(d, "#upgrade-table tbody th")), 10,
         "the upgrade shows on the page")
    wait(driver, lambda d: any(t.startswith("Confirmed") for t in text_of(d, "#upgrade-table tbody td:nth-child(2)")),
         40, "followed to its confirmed version")
    # The accepted image is remembered for its role: shown with its version.
    def remembered_row(d, title):
        rows = d.find_elements(By.XPATH, f'//table[@id="remembered-table"]//tr[th[text()="{title}"]]/td')
        return [c.text for c in rows]
    # (an upload is kept as uploads/web-image-<its hash>.bin beside the store)
    wait(driver, lambda d: remembered_row(d, "Transmitters")[0].startswith("web-image-") and
         remembered_row(d, "Transmitters")[0].rstrip().endswith("/uploads/") and
         remembered_row(d, "Transmitters")[1] == "2.1.4.4", 10,
         f"the remembered image of the transmitters shows with its version: {remembered_row(driver, 'Transmitters')}")
    switch = driver.find_element(By.ID, "auto-upgrade")
    check(switch.get_attribute("role") == "switch" and
          driver.find_elements(By.XPATH, '//label[@for="auto-upgrade"][text()="Upgrade older devices automatically"]'),
          "the automatic-upgrade switch is a labelled switch")
    stored = jytq_json(jytq, ["firmware", "remembered"])
    check(switch.is_selected() == stored.get("automatic"), f"the switch shows the stored setting: {stored.get('automatic')}")
    audit(driver, a.axe, "upgrades")
    screenshots(driver, "upgrades", a.shots, "remembered-title")
    was = switch.is_selected()
    for want in (not was, was):
        driver.find_element(By.ID, "auto-upgrade").click()
        deadline = time.monotonic() + 5
        stored = {}
        while time.monotonic() < deadline:
            stored = jytq_json(jytq, ["firmware", "remembered"])
            if stored.get("automatic") == want:
                break
            time.sleep(0.1)
        check(stored.get("automatic") == want, f"the switch stores automatic upgrades {want}: {stored.get('automatic')}")
        wait(driver, lambda d: d.find_element(By.ID, "auto-upgrade").is_selected() == want, 5,
             f"the switch stays {'on' if want else 'off'}")
    # Off again for the screenshot of that state, then forget the image.
    driver.find_element(By.ID, "auto-upgrade").click()
    wait(driver, lambda d: jytq_json(jytq, ["firmware", "remembered"]).get("automatic") is False, 5,
         "automatic upgrades off")
    click(driver, 'button[aria-label="Forget the remembered image of the transmitters"]')
    wait(driver, lambda d: remembered_row(d, "Transmitters")[:1] == ["none"], 10, "Forget: no remembered image shows")
    stored = jytq_json(jytq, ["firmware", "remembered"])
    check(stored.get("tx", {}).get("remembered") is False, f"the image is forgotten in the store: {stored.get('tx')}")
    screenshots(driver, "upgrades-forgotten", a.shots, "remembered-title")
    def all_connected(d):
        status, body = fetch(d, "GET", "/api/v1/devices")
        return status == 200 and all(x["connected"] for x in json.loads(body)["devices"])
    wait(driver, all_connected, 20, "the upgraded device is back")

    # A change through jytq shows on the open page within a second.
    driver.get(a.url + "#devices")
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-table tbody tr")) == len(names), 10,
         "the devices again")
    renamed = "Stage left"
    started = time.monotonic()
    r = subprocess.run(jytq + ["rename", str(target["device"]), renamed], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0, f"jytq rename: {r.stdout} {r.stderr}")
    after_jytq = time.monotonic()
    shown = wait(driver, lambda d: renamed in text_of(d, "#device-table tbody th"), 5, "the page shows the new name")
    if shown:
        took = time.monotonic() - after_jytq
        print(f"measured: jytq rename returned after {after_jytq - started:.3f} s; "
              f"the page showed it {took:.3f} s later", flush=True)
        check(took < 1.0, f"within a second of jytq ({took:.3f} s)")

    # The Log view: a route made through jytq leaves a line that shows within
    # a second; the filter hides the others; a pause holds new lines back.
    driver.get(a.url + "#log")
    wait(driver, lambda d: len(log_rows(d)) > 5, 10, "the Log view lists the program's lines")
    def log_requests():
        status, body = fetch(driver, "GET", "/metrics")
        return sum(int(float(line.rsplit(" ", 1)[1])) for line in body.splitlines()
                   if line.startswith('jytqoax_http_requests_total{kind="log"'))
    asked = log_requests()
    time.sleep(3)
    asked = log_requests() - asked
    check(2 <= asked <= 5, f"the open Log view asks about once a second: {asked} requests in 3 s")
    heads = text_of(driver, "#log-table thead th")
    check(heads == ["Time", "Text"], f"the log is a table with header cells: {heads}")
    first = log_rows(driver)[0]
    check(len(first[0]) == 8 and first[0][2] == ":" and first[0][5] == ":", f"a local time with seconds: {first[0]!r}")
    needle = f"Control: route done (device {target['device']}"
    before = sum(needle in r[1] for r in log_rows(driver))
    held = len(log_rows(driver))
    started = time.monotonic()
    r = subprocess.run(jytq + ["route", str(target["device"]), "3"], capture_output=True, text=True, timeout=30)
    check(r.returncode == 0, f"jytq route: {r.stdout} {r.stderr}")
    after_jytq = time.monotonic()
    if wait(driver, lambda d: sum(needle in r[1] for r in log_rows(d)) == before + 1, 5,
            "the route's line shows in the Log view"):
        took = time.monotonic() - after_jytq
        print(f"measured: jytq route returned after {after_jytq - started:.3f} s; "
              f"its log line showed {took:.3f} s later", flush=True)
        check(took < 1.0, f"the log line within a second ({took:.3f} s)")
    rows = log_rows(driver)
    times = [r[0] for r in rows]
    at = max((i for i, r in enumerate(rows) if needle in r[1]), default=-1)
    check(times == sorted(times) and held <= at < 2000, f"oldest first, the new line below the {held} there were: {at}")
    audit(driver, a.axe, "log")
    screenshots(driver, "log", a.shots)
    box = driver.find_element(By.ID, "log-filter")
    box.send_keys("route done")
    time.sleep(0.2)
    rows = log_rows(driver)
    shown = [r[1] for r in rows if r[2]]
    check(shown and all("route done" in t for t in shown) and len(shown) < len(rows),
          f"the filter shows {len(shown)} matching of {len(rows)} lines")
    check(driver.find_element(By.ID, "log-count").text == f"{len(shown)} of {len(rows)} lines match",
          f"the count tells it: {driver.find_element(By.ID, 'log-count').text!r}")
    audit(driver, a.axe, "log, filtered")
    screenshots(driver, "log-filtered", a.shots)
    box.clear()
    driver.execute_script("document.getElementById('log-filter').dispatchEvent(new Event('input'))")
    check(all(r[2] for r in log_rows(driver)), "an empty filter shows every line")
    click(driver, "#log-pause")
    check(driver.find_element(By.ID, "log-pause").get_attribute("aria-pressed") == "true", "Pause is pressed")
    before = sum(needle in r[1] for r in log_rows(driver))
    subprocess.run(jytq + ["route", str(target["device"]), "4"], capture_output=True, text=True, timeout=30)
    time.sleep(1.5)
    check(sum(needle in r[1] for r in log_rows(driver)) == before, "paused: the new line is held back")
    click(driver, "#log-pause")
    wait(driver, lambda d: sum(needle in r[1] for r in log_rows(d)) == before + 1, 3, "resumed: the line shows")
    driver.get(a.url + "#devices")
    wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-table tbody tr")) == len(names), 10,
         "the devices again")

    # Forged writes: no CSRF token (from the page's origin), and another origin.
    status, body = fetch(driver, "POST", "/api/v1/request",
                         {"request": "rename", "device": target["device"], "name": "Forged"},
                         {"Content-Type": "application/json"})
    check(status == 403 and "bad-csrf" in body, f"a write without the CSRF token is refused: {status} {body}")
    session = (driver.get_cookie("jyt_session") or {}).get("value", "")
    forged = urllib.request.Request(
        a.url.rstrip("/") + "/api/v1/request", method="POST",
        data=json.dumps({"request": "rename", "device": target["device"], "name": "Forged"}).encode(),
        headers={"Cookie": "jyt_session=" + session, "Origin": "http://attacker.example",
                 "Content-Type": "application/json", "X-CSRF-Token": "guess"})
    try:
        with urllib.request.urlopen(forged, timeout=5) as res:
            code, text = res.status, res.read().decode()
    except urllib.error.HTTPError as e:
        code, text = e.code, e.read().decode()
    check(code == 403 and "bad-origin" in text, f"a write from another origin is refused: {code} {text}")
    time.sleep(0.3)
    check("Forged" not in text_of(driver, "#device-table tbody th"), "no forged name reached a device")

    # Keyboard: the table's buttons are reachable and named.
    identify = driver.find_elements(By.CSS_SELECTOR, f'button[aria-label="Identify {renamed}"]')
    check(len(identify) == 1, "the Identify button is named after its device")

    # The program stops while the page is open: the page says so; it comes
    # back without the session (sessions live in memory): the page says that
    # and signs in again to the full list.
    if ask_test(a.ask, "stop", "stopped"):
        wait(driver, lambda d: "reconnecting" in d.find_element(By.ID, "live").text, 10,
             f"the page tells the connection is lost: {driver.find_element(By.ID, 'live').text!r}")
        screenshots(driver, "program-stopped", a.shots)
        if ask_test(a.ask, "start", "started"):
            wait(driver, lambda d: d.find_element(By.ID, "password").is_displayed() and
                 d.find_element(By.ID, "message").text == "The session has ended: sign in again.", 30,
                 "back: the page tells the session ended")
            box = driver.find_element(By.ID, "password")
            box.send_keys(a.password)
            driver.find_element(By.CSS_SELECTOR, "#sign-in-form button").click()
            wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#device-table tbody tr")) == len(names),
                 20, "signed in again: every device listed")
            wait(driver, lambda d: d.find_element(By.ID, "live").text == "Live", 10, "live again")

    # Sign out: back to the form, and the API refuses the old session.
    driver.find_element(By.ID, "sign-out").click()
    wait(driver, lambda d: d.find_element(By.ID, "password").is_displayed(), 5, "signed out: the form again")
    status, _ = fetch(driver, "GET", "/api/v1/devices")
    check(status == 401, f"after sign-out the API refuses: {status}")

    # A new password set with jytq while the page is open ends its session:
    # the program closes the page's event stream, and the page says so.
    box = driver.find_element(By.ID, "password")
    box.send_keys(a.password)
    driver.find_element(By.CSS_SELECTOR, "#sign-in-form button").click()
    wait(driver, lambda d: d.find_element(By.ID, "live").text == "Live", 15, "signed in once more")
    changed = time.monotonic()
    r = subprocess.run(jytq + ["web", "password"], input="a password set later\n", capture_output=True, text=True,
                       timeout=30)
    check(r.returncode == 0, f"jytq web password: {r.stdout} {r.stderr}")
    if wait(driver, lambda d: d.find_element(By.ID, "password").is_displayed() and
            d.find_element(By.ID, "message").text == "The session has ended: sign in again.", 10,
            "a new password: the open page tells its session ended"):
        print(f"measured: the page showed the ended session {time.monotonic() - changed:.2f} s after jytq", flush=True)


if __name__ == "__main__":
    sys.exit(main())
