// SPDX-License-Identifier: GPL-3.0-or-later
// The page's calls to the network API: the session cookie goes by itself
// (same origin), every write carries the session's CSRF token.

let csrf = "";

export class ApiError extends Error {
  constructor(status, code, message) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

async function call(method, path, body, raw) {
  const headers = {};
  if (method !== "GET") headers["X-CSRF-Token"] = csrf;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (raw !== undefined) headers["Content-Type"] = "application/octet-stream";
  let res;
  try {
    res = await fetch(path, { method, headers, credentials: "same-origin", cache: "no-store",
                              body: raw !== undefined ? raw : body === undefined ? undefined : JSON.stringify(body) });
  } catch {
    throw new ApiError(0, "unreachable", "JytQoax cannot be reached; it may have stopped.");
  }
  let reply = {};
  try { reply = await res.json(); } catch { /* an empty or non-JSON answer */ }
  if (!res.ok || reply.ok === false)
    throw new ApiError(res.status, reply.error || "http-" + res.status, reply.message || res.statusText);
  return reply;
}

// Whether a session is open (a reload keeps it); sets the CSRF token.
export async function resume() {
  try {
    csrf = (await call("GET", "/api/v1/session")).csrf;
    return true;
  } catch (e) {
    if (e.status === 401) return false;
    throw e;
  }
}

export async function signIn(password) {
  csrf = (await call("POST", "/api/v1/session", { password })).csrf;
}

export async function signOut() {
  await call("DELETE", "/api/v1/session");
  csrf = "";
}

export const devices = () => call("GET", "/api/v1/devices");
export const walls = () => call("GET", "/api/v1/walls");
export const upgrades = () => call("GET", "/api/v1/upgrades");
// The program's log lines after line number after, oldest first.
export const log = (after, limit) => call("GET", `/api/v1/log?after=${after}&limit=${limit}`);
// A firmware image (a File): kept by the program and checked as inspect does.
export const upload = (file) => call("POST", "/api/v1/firmware", undefined, file);

// One control request (docs/control.md), e.g. {request: "route", ...}.
export const request = (body) => call("POST", "/api/v1/request", body);
