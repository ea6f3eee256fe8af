// SPDX-License-Identifier: GPL-3.0-or-later
// The Log view: the program's log lines with their local times, newest at
// the bottom, a filter and a pause. While the view is open the page asks for
// the lines after the last one it has, once a second and soon after an
// event (at most four times a second); the log sends no events of its own,
// so reading it can never feed itself. Every text is set with textContent:
// a line may hold a device's name.

import * as api from "./api.js";

const KEEP = 2000;  // as many lines as the program holds
let last = 0;       // the number of the newest line shown
let open = false;
let paused = false;
let timer = 0;
let busy = false, again = false;
let nudged = 0;      // a fetch asked for by events, not yet made
let lastAsked = 0;   // when the last fetch began (performance.now())
const NUDGE_GAP = 250;  // events ask at most four times a second
let onError = null;

const $ = (id) => document.getElementById(id);

function stamp(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

function matches(tr, needle) {
  return !needle || tr.dataset.text.includes(needle);
}

function counted() {
  const rows = $("log-table").tBodies[0].rows;
  let shown = 0;
  for (const tr of rows) shown += !tr.hidden;
  const filter = $("log-filter").value.trim();
  $("log-count").textContent = filter ? `${shown} of ${rows.length} lines match` : `${rows.length} lines`;
}

function applyFilter() {
  const needle = $("log-filter").value.trim().toLowerCase();
  for (const tr of $("log-table").tBodies[0].rows) tr.hidden = !matches(tr, needle);
  counted();
}

function append(lines) {
  const body = $("log-table").tBodies[0];
  const box = $("log-scroll");
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  const needle = $("log-filter").value.trim().toLowerCase();
  const rows = [];
  for (const l of lines) {
    const tr = document.createElement("tr");
    const when = document.createElement("td");
    const time = document.createElement("time");
    time.dateTime = new Date(l.time).toISOString();
    time.textContent = stamp(l.time);
    time.title = new Date(l.time).toLocaleString();
    when.append(time);
    const text = document.createElement("td");
    text.textContent = l.text;
    tr.append(when, text);
    tr.dataset.text = l.text.toLowerCase();
    tr.hidden = !matches(tr, needle);
    rows.push(tr);
  }
  body.append(...rows);
  while (body.rows.length > KEEP) body.deleteRow(0);
  counted();
  if (atBottom) box.scrollTop = box.scrollHeight;
}

async function fetchLines() {
  if (!open || paused) return;
  if (busy) {
    again = true;  // one more after this one, however many asked meanwhile
    return;
  }
  busy = true;
  lastAsked = performance.now();
  try {
    let reply = await api.log(last, KEEP);
    if (reply.last < last) {
      // The program started again: its numbers begin anew.
      $("log-table").tBodies[0].replaceChildren();
      last = 0;
      reply = await api.log(0, KEEP);
    }
    if (reply.lines.length) {
      const gap = reply.lines[0].seq - last - 1;
      if (last && gap > 0) $("log-note").textContent = `${gap} lines came while the view was paused or closed and are no longer held.`;
      last = reply.lines[reply.lines.length - 1].seq;
      append(reply.lines);
    }
    // More than a reply holds came at once: the newest are the ones to show.
    if (reply.more) again = true;
  } catch (e) {
    if (onError) onError(e);
  } finally {
    busy = false;
  }
  if (again) {
    again = false;
    fetchLines();
  }
}

function setPaused(on) {
  paused = on;
  const b = $("log-pause");
  b.setAttribute("aria-pressed", String(on));
  b.textContent = on ? "Paused" : "Pause";
  $("log-live").textContent = on ? "Paused: new lines are not shown." : "New lines appear at the bottom.";
  if (!on) fetchLines();
}

export function initLog(errors) {
  onError = errors;
  $("log-filter").addEventListener("input", applyFilter);
  $("log-pause").addEventListener("click", () => setPaused(!paused));
}

// The view opens or closes.
export function showLog(visible) {
  if (visible === open) return;
  open = visible;
  clearInterval(timer);
  clearTimeout(nudged);
  nudged = 0;
  if (open) {
    $("log-note").textContent = "";
    fetchLines();
    timer = setInterval(fetchLines, 1000);
  }
}

// An event came from the program: what caused it has likely left a line.
// A burst of events makes one fetch, and they come at most every NUDGE_GAP.
export function logNudge() {
  if (!open || paused || nudged) return;
  const wait = Math.max(0, lastAsked + NUDGE_GAP - performance.now());
  nudged = setTimeout(() => {
    nudged = 0;
    fetchLines();
  }, wait);
}

// Signed out: nothing of the log stays on the page.
export function clearLog() {
  showLog(false);
  last = 0;
  $("log-table").tBodies[0].replaceChildren();
  counted();
}
