// SPDX-License-Identifier: GPL-3.0-or-later
// The Devices view: one row per device, kept (not rebuilt) as events come,
// so a button keeps the keyboard focus while the list changes.

const rows = new Map();  // StationID -> {tr, cells, buttons, device}

function el(tag, props = {}, text) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  if (text !== undefined) e.textContent = text;
  return e;
}

const roleName = (r) => (r === "rx" ? "Receiver" : r === "tx" ? "Transmitter" : "Unknown");

function makeRow(d, actions) {
  const tr = el("tr");
  const name = el("th", { scope: "row" });
  const cells = { name };
  tr.append(name);
  for (const [key, label] of [["role", "Role"], ["state", "State"], ["address", "Address"],
                              ["channel", "Channel"], ["firmware", "Firmware"]]) {
    const td = el("td");
    td.dataset.label = label;
    cells[key] = td;
    tr.append(td);
  }
  const td = el("td", { className: "actions" });
  td.dataset.label = "Actions";
  const box = el("div");
  td.append(box);
  const row = { tr, cells, buttons: {}, device: d };
  const add = (key, text, handler, extra = {}) => {
    const b = el("button", { type: "button", ...extra }, text);
    b.addEventListener("click", () => handler(row.device));
    row.buttons[key] = b;
    box.append(b);
  };
  add("rename", "Rename", actions.rename);
  if (d.role === "rx") {
    add("identify", "Identify", actions.identify);
    add("audio", "Audio", actions.audio);
  }
  add("reboot", "Reboot", actions.reboot);
  add("reset", "Reset", actions.reset, { className: "danger" });
  tr.append(td);
  return row;
}

function fill(row, d) {
  // An event replaces the object of the device it is about; the others are
  // as last drawn.
  if (row.device === d && row.filled) return;
  row.device = d;
  row.filled = true;
  const c = row.cells;
  c.name.textContent = d.name || `Device ${d.device}`;
  c.role.textContent = roleName(d.role);
  c.state.textContent = d.connected ? d.state : `${d.state} (not connected)`;
  c.state.classList.toggle("state-off", !d.connected);
  c.address.textContent = d.address;
  c.channel.textContent = String(d.channel);
  c.firmware.textContent = d.firmware;
  const who = d.name || `device ${d.device}`;
  for (const [key, b] of Object.entries(row.buttons)) {
    b.disabled = !d.connected;
    b.setAttribute("aria-label", `${b.textContent} ${who}`);
  }
  if (row.buttons.identify) row.buttons.identify.setAttribute("aria-pressed", String(!!d.identify));
  if (row.buttons.audio) row.buttons.audio.setAttribute("aria-pressed", String(!!d.audio));
}

export function renderDevices(list, actions) {
  const body = document.querySelector("#device-table tbody");
  const seen = new Set();
  let before = body.firstElementChild;
  for (const d of list) {
    seen.add(d.device);
    let row = rows.get(d.device);
    if (!row || row.device.role !== d.role) {
      if (row) row.tr.remove();
      row = makeRow(d, actions);
      rows.set(d.device, row);
    }
    fill(row, d);
    if (row.tr !== before) body.insertBefore(row.tr, before);
    before = row.tr.nextElementSibling;
  }
  for (const [id, row] of rows)
    if (!seen.has(id)) {
      row.tr.remove();
      rows.delete(id);
    }
  document.getElementById("device-count").textContent = `${list.length} device${list.length === 1 ? "" : "s"}`;
}
