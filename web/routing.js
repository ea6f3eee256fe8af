// SPDX-License-Identifier: GPL-3.0-or-later
// The Routing view: a crosspoint matrix, receivers by transmitters (one tap
// routes), and on a phone a list with a source chooser per receiver. A
// receiver's source is the transmitter on the channel it shows.

let shape = "";  // the receivers and transmitters the matrix was built for

function el(tag, props = {}, text) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  if (text !== undefined) e.textContent = text;
  return e;
}

const label = (d) => d.name || `Device ${d.device}`;

function build(rxs, txs, actions) {
  const head = document.querySelector("#matrix thead tr");
  head.replaceChildren(el("td"));
  for (const tx of txs) {
    const th = el("th", { scope: "col" });
    th.dataset.tx = tx.device;
    head.append(th);
  }
  const body = document.querySelector("#matrix tbody");
  body.replaceChildren();
  const list = document.getElementById("route-list");
  list.replaceChildren();
  for (const rx of rxs) {
    const tr = el("tr");
    tr.dataset.rx = rx.device;
    tr.append(el("th", { scope: "row" }));
    for (const tx of txs) {
      const td = el("td");
      const b = el("button", { type: "button" });
      b.dataset.tx = tx.device;
      b.addEventListener("click", () => actions.route(current(rx.device), current(tx.device)));
      td.append(b);
      tr.append(td);
    }
    body.append(tr);

    const li = el("li");
    const id = `source-${rx.device}`;
    const lab = el("label", { htmlFor: id });
    const select = el("select", { id });
    select.dataset.rx = rx.device;
    select.addEventListener("change", () => {
      if (select.value) actions.route(current(rx.device), current(Number(select.value)));
    });
    li.append(lab, select);
    list.append(li);
  }
}

let byId = new Map();
// What each matrix row and source chooser was last drawn from (the device
// objects are replaced, never changed, when an event arrives).
let drawnRows = new WeakMap();
let drawnTxs = "";
const current = (id) => byId.get(id);

export function renderRouting(all, actions) {
  byId = new Map(all.map((d) => [d.device, d]));
  const rxs = all.filter((d) => d.role === "rx");
  const txs = all.filter((d) => d.role === "tx");
  const key = rxs.map((d) => d.device).join(",") + "|" + txs.map((d) => d.device).join(",");
  if (key !== shape) {
    build(rxs, txs, actions);
    shape = key;
    drawnRows = new WeakMap();
    drawnTxs = "";
  }
  // One device event changes one device: rows whose receiver and whose
  // transmitters are as last drawn are left alone, so a change costs one row,
  // not every crosspoint of the matrix.
  const txKey = txs.map((t) => `${t.device}\u0000${label(t)}\u0000${t.channel}`).join("\u0001");
  const txsChanged = txKey !== drawnTxs;
  drawnTxs = txKey;
  if (txsChanged)
    for (const th of document.querySelectorAll("#matrix thead th")) {
      const tx = byId.get(Number(th.dataset.tx));
      th.textContent = `${label(tx)} (channel ${tx.channel})`;
    }
  for (const tr of document.querySelectorAll("#matrix tbody tr")) {
    const rx = byId.get(Number(tr.dataset.rx));
    if (!txsChanged && drawnRows.get(tr) === rx) continue;
    drawnRows.set(tr, rx);
    const source = txs.find((t) => t.channel === rx.channel);
    tr.firstElementChild.replaceChildren(label(rx), el("span", {},
      source ? `channel ${rx.channel}` : `channel ${rx.channel}, no transmitter`));
    for (const b of tr.querySelectorAll("button")) {
      const tx = byId.get(Number(b.dataset.tx));
      const on = rx.channel === tx.channel;
      b.setAttribute("aria-pressed", String(on));
      b.setAttribute("aria-label", `${label(tx)} to ${label(rx)}`);
      // The mark of the current route comes from the style sheet, so the
      // button's name stays "Camera to Hall 5" whether pressed or not.
      b.title = on ? `${label(rx)} shows ${label(tx)}` : `Show ${label(tx)} on ${label(rx)}`;
      b.disabled = !rx.connected;
    }
  }
  for (const select of document.querySelectorAll("#route-list select")) {
    const rx = byId.get(Number(select.dataset.rx));
    if (!txsChanged && drawnRows.get(select) === rx) continue;
    select.previousElementSibling.textContent = `Source for ${label(rx)}`;
    select.disabled = !rx.connected;
    // A chooser the operator is in keeps its options; it is drawn at the
    // next change once the focus has left it.
    if (document.activeElement === select) {
      drawnRows.delete(select);
      continue;
    }
    drawnRows.set(select, rx);
    const source = txs.find((t) => t.channel === rx.channel);
    const options = [el("option", { value: "" }, source ? "" : `Channel ${rx.channel} (no transmitter)`)];
    for (const tx of txs) options.push(el("option", { value: String(tx.device) }, `${label(tx)} (channel ${tx.channel})`));
    if (source) options.shift();
    select.replaceChildren(...options);
    select.value = source ? String(source.device) : "";
  }
}
