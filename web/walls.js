// SPDX-License-Identifier: GPL-3.0-or-later
// The Walls view: every stored wall with a preview drawn from its record
// (a grid with its cells, a mirror group, a canvas with its monitors to
// scale), its bound transmitter, apply, bind by choosing a transmitter, and
// delete after a question. Walls send no events: the list is read when the
// view opens and after each change.

const SVG = "http://www.w3.org/2000/svg";
const W = 240, H = 135;

function el(tag, props = {}, text) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  if (text !== undefined) e.textContent = text;
  return e;
}

function svg(tag, attrs, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
}

function box(root, x, y, w, h, label) {
  root.append(svg("rect", { x, y, width: w, height: h, class: "monitor" }));
  if (label) root.append(svg("text", { x: x + w / 2, y: y + h / 2, class: "monitor-label" }, label));
}

function preview(wall, name) {
  const root = svg("svg", { viewBox: `0 0 ${W} ${H}`, role: "img", class: "preview" });
  const members = wall.members || [];
  let said = "";
  if (wall.kind === "grid") {
    const across = Math.max(1, wall.grid.across), lines = Math.max(1, wall.grid.lines);
    const cw = W / across, ch = H / lines;
    for (let i = 0; i < across * lines; i++) {
      const m = members.find((x) => x.tile === i + 1);
      box(root, (i % across) * cw + 2, Math.floor(i / across) * ch + 2, cw - 4, ch - 4,
          m && m.device ? name(m.device) : "");
    }
    said = `Grid of ${across} by ${lines}: ${members.filter((m) => m.device).map((m) => name(m.device)).join(", ")}`;
  } else if (wall.kind === "mirror") {
    const n = Math.max(1, wall.count || members.length);
    const step = Math.min(14, 40 / n);
    for (let i = n - 1; i >= 0; i--) box(root, 30 + i * step, 15 + i * step, 150, 84, i === 0 ? `${n} alike` : "");
    said = `Mirror group of ${n}: ${members.map((m) => name(m.device)).join(", ")}`;
  } else {
    const cw = Math.max(1, wall.canvas.width), chh = Math.max(1, wall.canvas.height);
    const k = Math.min((W - 4) / cw, (H - 4) / chh);
    root.append(svg("rect", { x: 2, y: 2, width: cw * k, height: chh * k, class: "canvas" }));
    for (const m of members) box(root, 2 + m.x * k, 2 + m.y * k, m.width * k, m.height * k, name(m.device));
    said = `Canvas of ${cw} by ${chh} mm with ${members.length} monitors`;
  }
  root.setAttribute("aria-label", said);
  return root;
}

let drawn = "";  // what the cards show now: redrawn only when it changes

export function renderWalls(walls, devices, actions) {
  const list = document.getElementById("wall-list");
  const names = devices.map((d) => [d.device, d.name, d.role]);
  const key = JSON.stringify([walls, names]);
  // Device events come often; rebuilding the cards each time would take
  // the keyboard focus away from their buttons.
  if (key === drawn) return;
  drawn = key;
  const byId = new Map(devices.map((d) => [d.device, d]));
  const name = (id) => (byId.get(id) ? byId.get(id).name : `Device ${id}`);
  const txs = devices.filter((d) => d.role === "tx");
  const cards = [];
  for (const wall of walls) {
    const card = el("article", { className: "wall" });
    const title = wall.name || `Wall ${wall.wall}`;
    const headingId = `wall-${wall.wall}`;
    card.setAttribute("aria-labelledby", headingId);
    card.append(el("h3", { id: headingId }, title));
    const kind = { grid: "Grid", mirror: "Mirror group", customized: "Canvas" }[wall.kind] || wall.kind;
    const bound = wall.transmitter ? wall.transmitter.name || `Device ${wall.transmitter.device}` : "none";
    card.append(el("p", {}, `${kind}; transmitter: ${bound}`));
    card.append(preview(wall, name));
    const row = el("div", { className: "wall-actions" });
    const id = `bind-${wall.wall}`;
    const select = el("select", { id });
    select.append(el("option", { value: "" }, "Choose a transmitter"));
    for (const tx of txs) select.append(el("option", { value: String(tx.device) }, tx.name));
    if (wall.transmitter) select.value = String(wall.transmitter.device);
    const lab = el("label", { htmlFor: id }, `Transmitter for ${title}`);
    const bind = el("button", { type: "button" }, "Bind");
    bind.setAttribute("aria-label", `Bind the chosen transmitter to ${title}`);
    bind.addEventListener("click", () => {
      if (select.value) actions.bind(wall, Number(select.value), title);
    });
    const apply = el("button", { type: "button" }, "Apply");
    apply.setAttribute("aria-label", `Apply ${title}`);
    apply.addEventListener("click", () => actions.apply(wall, title));
    const del = el("button", { type: "button", className: "danger" }, "Delete");
    del.setAttribute("aria-label", `Delete ${title}`);
    del.addEventListener("click", () => actions.deleteWall(wall, title));
    const chooser = el("div", { className: "chooser" });
    chooser.append(lab, select, bind);
    row.append(chooser, apply, del);
    card.append(row);
    cards.push(card);
  }
  list.replaceChildren(...cards);
  document.getElementById("wall-empty").hidden = walls.length > 0;
}
