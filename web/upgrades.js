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
