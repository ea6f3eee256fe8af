// SPDX-License-Identifier: GPL-3.0-or-later
// The Upgrades view: every upgrade since the program started, one row per
// job, live from the event stream's upgrade events, with its progress to
// the confirmed version and a Cancel while it has not ended.

const rows = new Map();  // job -> {tr, cells, cancel}

function el(tag, props = {}, text) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  if (text !== undefined) e.textContent = text;
  return e;
}

function makeRow(u, actions) {
  const tr = el("tr");
  const cells = { device: el("th", { scope: "row" }) };
  tr.append(cells.device);
  for (const key of ["stage", "progress", "versions", "action"]) {
    cells[key] = el("td");
    tr.append(cells[key]);
  }
  const bar = el("progress", { max: 100 });
  cells.progress.append(bar);
  const cancel = el("button", { type: "button" }, "Cancel");
  cancel.addEventListener("click", () => actions.cancel(u.job));
  cells.action.append(cancel);
  return { tr, cells, bar, cancel };
}

export function renderUpgrades(upgrades, actions) {
  const body = document.querySelector("#upgrade-table tbody");
  const list = [...upgrades.values()].sort((a, b) => b.job - a.job);
  for (const u of list) {
    let row = rows.get(u.job);
    if (!row) {
      row = makeRow(u, actions);
      rows.set(u.job, row);
    }
    const who = u.name || `Device ${u.device}`;
    row.cells.device.textContent = `${who} (job ${u.job})`;
    row.cells.stage.textContent = u.text || u.stage;
    row.bar.value = u.percent;
    row.bar.setAttribute("aria-label", `Sent to ${who}`);
    row.bar.textContent = `${u.percent} %`;
    row.cells.versions.textContent =
      `${u.previousVersion || "?"} → ${u.imageVersion || "?"}` + (u.announcedVersion ? ` (runs ${u.announcedVersion})` : "");
    row.cancel.hidden = u.done;
    row.cancel.setAttribute("aria-label", `Cancel the upgrade of ${who}`);
  }
  // Newest first.
  for (const u of list) body.append(rows.get(u.job).tr);
  document.getElementById("upgrade-empty").hidden = list.length > 0;
}

const RESULTS = {
  accepted: "takes it",
  downgrade: "refuses: older than what it runs",
  "foreign-vendor": "refuses: made for another vendor",
  "foreign-product": "refuses: made for another product",
  "same-version": "refuses: runs this version already",
};

// The verdict of an uploaded image: per device what it would say, and the
// buttons that start an upgrade with it.
export function renderVerdict(verdict, devices, actions) {
  const box = document.getElementById("verdict");
  box.hidden = !verdict;
  if (!verdict) return;
  const byId = new Map(devices.map((d) => [d.device, d]));
  const name = (id) => (byId.get(id) ? byId.get(id).name : `Device ${id}`);
  const rows = verdict.devices || [];
  const taking = rows.filter((r) => r.result === "accepted");
  document.getElementById("verdict-summary").textContent =
    `Version ${verdict.version}, ${verdict.size} bytes: ${taking.length} of ${rows.length} devices take it.`;
  const body = document.querySelector("#verdict-table tbody");
  body.replaceChildren(...rows.map((r) => {
    const tr = el("tr");
    tr.append(el("th", { scope: "row" }, name(r.device)), el("td", {}, r.firmware),
              el("td", {}, RESULTS[r.result] || r.result));
    const td = el("td");
    if (r.result === "accepted") {
      const b = el("button", { type: "button" }, "Upgrade");
      b.setAttribute("aria-label", `Upgrade ${name(r.device)}`);
      b.addEventListener("click", () => actions.upgrade({ device: r.device }, name(r.device)));
      td.append(b);
    }
    tr.append(td);
    return tr;
  }));
  for (const [id, role, what] of [["upgrade-rx", "rx", "every receiver"], ["upgrade-tx", "tx", "every transmitter"]]) {
    const b = document.getElementById(id);
    b.disabled = !taking.some((r) => r.role === role);
    b.onclick = () => {
      if (confirm(`Upgrade ${what} that takes the image to ${verdict.version}? Each restarts.`))
        actions.upgrade({ role }, what);
    };
  }
}

const ROLES = [["rx", "Receivers"], ["tx", "Transmitters"]];

// The remembered image of each role (the remembered request's reply) with
// its Forget, and the automatic-upgrade switch.
export function renderRemembered(remembered, actions) {
  const sw = document.getElementById("auto-upgrade");
  const body = document.querySelector("#remembered-table tbody");
  if (!remembered) {
    body.replaceChildren();
    return;
  }
  sw.checked = !!remembered.automatic;
  sw.onchange = () => actions.automatic(sw.checked);
  body.replaceChildren(...ROLES.map(([role, title]) => {
    const r = remembered[role] || {};
    const tr = el("tr");
    tr.append(el("th", { scope: "row" }, title));
    if (!r.remembered) {
      tr.append(el("td", {}, "none"), el("td", {}, "–"), el("td"));
      return tr;
    }
    // The file's name, and its folder below it in small type: a whole path
    // is too long for a phone's column.
    const slash = r.file.lastIndexOf("/");
    const file = el("td", { className: "file", title: r.file }, r.file.slice(slash + 1));
    file.append(el("small", {}, r.file.slice(0, slash + 1)));
    if (r.exists === false) file.append(el("span", { className: "state-off" }, " (the file is gone)"));
    const td = el("td");
    const forget = el("button", { type: "button" }, "Forget");
    forget.setAttribute("aria-label", `Forget the remembered image of the ${title.toLowerCase()}`);
    forget.addEventListener("click", () => actions.forget(role, title.toLowerCase()));
    td.append(forget);
    tr.append(file, el("td", {}, r.version), td);
    return tr;
  }));
}
