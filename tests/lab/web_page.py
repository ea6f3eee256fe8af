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


def screenshots(driver, view, shots):
    for w, h in SIZES:
        driver.set_window_size(w, h)
        time.sleep(0.3)  # a frame for the layout of the new width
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
    audit(driver, a.axe, "upgrades")
    screenshots(driver, "upgrades", a.shots)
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


if __name__ == "__main__":
    sys.exit(main())
