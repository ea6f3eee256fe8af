// SPDX-License-Identifier: GPL-3.0-or-later
// The page: sign-in, the views, and the live device list that follows the
// program's event stream (Server-Sent Events) and reconnects by itself.
import * as api from "./api.js";
import { renderDevices } from "./devices.js";
import { renderRouting } from "./routing.js";
import { renderWalls } from "./walls.js";
import { renderUpgrades, renderVerdict, renderRemembered } from "./upgrades.js";
import { initLog, showLog, logNudge, clearLog } from "./log.js";

const $ = (id) => document.getElementById(id);
const devices = new Map();  // StationID -> device object
let events = null;
let retryTimer = 0;
let drawQueued = false;
let walls = [];
const upgrades = new Map();  // job -> its progress row
let verdict = null;  // the inspect reply of the uploaded image
let remembered = null;  // the remembered request's reply
let rememberedTimer = 0;
let view = "";
let signedInNow = false;

export function say(text, ok = false) {
  const m = $("message");
  m.textContent = text;
  m.classList.toggle("ok", ok);
  m.hidden = !text;
}

function setLive(text, down) {
  const l = $("live");
  l.textContent = text;
  l.classList.toggle("down", down);
}

// Redraws at most once a frame however many events arrive, and only the view
// on show: the others are drawn when they are opened (showView draws).
export function draw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => {
    drawQueued = false;
    const list = [...devices.values()].sort((a, b) => a.device - b.device);
    if (view === "devices") renderDevices(list, actions);
    if (view === "routing") renderRouting(list, actions);
    if (view === "walls") {
      renderWalls(walls, list, actions);
      document.getElementById("wall-all").hidden = walls.length === 0;
    }
    if (view === "upgrades") {
      renderUpgrades(upgrades, actions);
      renderVerdict(verdict, list, actions);
      renderRemembered(remembered, actions);
    }
  });
}

// Runs a control request; tells the outcome. Ended sessions go back to sign-in.
async function run(body, done) {
  try {
    const reply = await api.request(body);
    if (done) say(done, true);
    return reply;
  } catch (e) {
    if (e.status === 401) return signedOut("The session has ended: sign in again.");
    say(e.message || "The request failed.");
  }
}

async function loadUpgrades() {
  try {
    for (const u of (await api.upgrades()).upgrades || []) upgrades.set(u.job, u);
    draw();
  } catch (e) {
    if (e.status === 401) return signedOut("The session has ended: sign in again.");
    say(e.message);
  }
}

// The remembered images and the switch: read when the view opens, after the
// page's own writes, when an upgrade ends (an accepted image is remembered)
// and every few seconds while the view is open (jytq may change them).
async function loadRemembered() {
  try {
    remembered = await api.request({ request: "remembered" });
    draw();
  } catch (e) {
    if (e.status === 401) return signedOut("The session has ended: sign in again.");
    say(e.message);
  }
}

async function loadWalls() {
  try {
    walls = (await api.walls()).walls || [];
    draw();
  } catch (e) {
    if (e.status === 401) return signedOut("The session has ended: sign in again.");
    say(e.message);
  }
}

const actions = {
  route: (rx, tx) => run({ request: "route", receiver: rx.device, transmitter: tx.device },
                         `${rx.name} shows ${tx.name}.`),
  identify: (d) => run({ request: "identify", device: d.device, on: !d.identify }),
  audio: (d) => run({ request: "audio", device: d.device, on: !d.audio }),
  reboot: (d) => run({ request: "reboot", device: d.device }, `${d.name} restarts.`),
  reset: (d) => {
    if (confirm(`Reset ${d.name} to its factory settings? Its name, address and channel are lost.`))
      run({ request: "reset", device: d.device }, `${d.name} is reset to factory settings.`);
  },
  upgrade: (which, what) => {
    if (!verdict) return;
    run({ request: "upgrade", image: verdict.image, ...which }, `The upgrade of ${what} is queued.`).then(loadUpgrades);
  },
  cancel: (job) => run({ request: "cancel", job }, `Upgrade job ${job} is cancelled.`),
  apply: (w, title) => run({ request: "apply", wall: w.wall }, `${title} is applied.`).then(loadWalls),
  bind: (w, tx, title) => run({ request: "bind", wall: w.wall, transmitter: tx }, `${title} is bound and applied.`)
    .then(loadWalls),
  deleteAllWalls: () => {
    const n = walls.length;
    if (!n) return;
    const what = n === 1 ? "the 1 stored wall" : `all ${n} stored walls`;
    if (confirm(`Delete ${what}? Their receivers return to stand-alone operation.`))
      run({ request: "delete-walls", all: true }, n === 1 ? "The 1 wall is deleted." : `All ${n} walls are deleted.`)
        .then(loadWalls);
  },
  forget: (role, what) =>
    run({ request: "forget", role }, `The remembered image of the ${what} is forgotten.`).then(loadRemembered),
  automatic: (on) => {
    if (remembered) remembered.automatic = on;  // a redraw meanwhile keeps the switch where it was put
    return run({ request: "auto-upgrade", on },
        on ? "Older devices are upgraded automatically." : "Automatic upgrades are off.").then(loadRemembered);
  },
  deleteWall: (w, title) => {
    if (confirm(`Delete the wall ${title}? Its receivers return to stand-alone operation.`))
      run({ request: "delete-walls", walls: [w.wall] }, `${title} is deleted.`).then(loadWalls);
  },
  rename: (d) => {
    const dialog = $("rename-dialog");
    $("rename-title").textContent = `Rename ${d.name}`;
    $("rename-label").textContent = `New name for ${d.name}`;
    $("rename-name").value = d.name;
    dialog.onclose = () => {
      const name = $("rename-name").value.trim();
      if (dialog.returnValue === "save" && name && name !== d.name)
        run({ request: "rename", device: d.device, name }, `${d.name} is now ${name}.`);
    };
    dialog.returnValue = "";
    dialog.showModal();
  },
};

function closeEvents() {
  if (events) events.close();
  events = null;
  clearTimeout(retryTimer);
}

// The event stream: every (re)connection starts with every device, so the
// list is rebuilt from it. A stream the browser gives up on is reopened
// after a check of the session.
function openEvents() {
  closeEvents();
  const source = new EventSource("/api/v1/events");
  events = source;
  let fresh = true;
  source.onopen = () => {
    fresh = true;
    setLive("Live", false);
    loadUpgrades();  // the stream starts with the devices only
  };
  source.addEventListener("device", (e) => {
    const line = JSON.parse(e.data);
    logNudge();
    if (fresh) {
      devices.clear();
      fresh = false;
    }
    devices.set(line.device, line.data);
    draw();
  });
  source.addEventListener("upgrade", (e) => {
    const line = JSON.parse(e.data);
    const was = upgrades.get(line.job);
    upgrades.set(line.job, line.data);
    if (line.data.done && !(was && was.done) && view === "upgrades") loadRemembered();
    logNudge();
    draw();
  });
  source.addEventListener("removed", (e) => {
    devices.delete(JSON.parse(e.data).device);
    logNudge();
    draw();
  });
  source.onerror = () => {
    setLive("Connection lost: reconnecting…", true);
    if (source.readyState === EventSource.CLOSED) {
      retryTimer = setTimeout(reconnect, 2000);
    } else {
      // The program closes the stream of a session it ended (sign-out
      // elsewhere, a new password): ask at once rather than at the next try.
      api.resume().then((live) => {
        if (!live && events === source) signedOut("The session has ended: sign in again.");
      }, () => { /* not answering: the browser tries again */ });
    }
  };
}

async function reconnect() {
  try {
    if (await api.resume()) openEvents();
    else signedOut("The session has ended: sign in again.");
  } catch {
    setLive("JytQoax is not answering: reconnecting…", true);
    retryTimer = setTimeout(reconnect, 2000);
  }
}

const VIEWS = { devices: "Devices", routing: "Routing", walls: "Walls", upgrades: "Upgrades", log: "Log" };

function showView() {
  const wanted = location.hash.slice(1);
  const name = wanted in VIEWS ? wanted : "devices";
  if (!signedInNow) return;
  say("");  // an outcome belongs to the view it came from
  view = name;
  if (name === "walls") loadWalls();
  clearInterval(rememberedTimer);
  if (name === "upgrades") {
    loadRemembered();
    rememberedTimer = setInterval(loadRemembered, 5000);
  }
  showLog(name === "log");
  for (const v of document.querySelectorAll(".view")) v.hidden = v.id !== name;
  for (const a of document.querySelectorAll("[data-view]"))
    if (a.dataset.view === name) a.setAttribute("aria-current", "page");
    else a.removeAttribute("aria-current");
  document.title = `${VIEWS[name]} – JytQoax`;
  draw();
}

function signedIn() {
  signedInNow = true;
  $("sign-in").hidden = true;
  $("views").hidden = false;
  $("sign-out").hidden = false;
  showView();
  openEvents();
}

function signedOut(text) {
  signedInNow = false;
  closeEvents();
  devices.clear();
  clearInterval(rememberedTimer);
  remembered = null;
  view = "";
  clearLog();
  for (const v of document.querySelectorAll(".view")) v.hidden = true;
  $("views").hidden = true;
  $("sign-out").hidden = true;
  $("sign-in").hidden = false;
  setLive("", false);
  say(text || "");
  $("password").focus();
}

async function start() {
  window.addEventListener("hashchange", showView);
  $("rename-cancel").addEventListener("click", () => $("rename-dialog").close());
  $("delete-walls").addEventListener("click", () => actions.deleteAllWalls());
  initLog((e) => {
    if (e.status === 401) return signedOut("The session has ended: sign in again.");
    say(e.message);
  });
  $("sign-in-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    try {
      await api.signIn($("password").value);
      $("password").value = "";
      say("");
      signedIn();
    } catch (x) {
      say(x.code === "wrong-password" ? "Wrong password." : x.message);
      $("password").select();
    }
  });
  $("upload-form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const file = $("image").files[0];
    if (!file) return;
    verdict = null;
    say("");
    try {
      verdict = await api.upload(file);
      say(`${file.name} is a firmware image of version ${verdict.version}.`, true);
    } catch (x) {
      if (x.status === 401) return signedOut("The session has ended: sign in again.");
      say(`${file.name} cannot be used: ${x.message}. Nothing was sent to any device.`);
    }
    draw();
  });
  $("sign-out").addEventListener("click", async () => {
    try { await api.signOut(); } catch { /* signed out either way */ }
    signedOut("Signed out.");
  });
  try {
    if (await api.resume()) signedIn();
    else signedOut("");
  } catch (e) {
    signedOut(e.message);
  }
}

start();
