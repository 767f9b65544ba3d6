// The framework's page script in a vm context of its own, with a stub fetch and location.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {fileURLToPath} from "node:url";
import {describe, test} from "node:test";
import vm from "node:vm";

const SCRIPT_PATH = process.env.WENDRA_PAGE_SCRIPT ??
    path.resolve(fileURLToPath(import.meta.url), "../../../js/wendra_page.js");
const SCRIPT = fs.readFileSync(SCRIPT_PATH, "utf8");

// A page with the script evaluated once. `answer(request)` gives the stub fetch's response,
// {status, body}, or throws to fail the fetch.
function page({href = "http://wendra.localhost/index.html", answer} = {}) {
  const url = new URL(href);
  const requests = [];
  const context = vm.createContext({
    location: {protocol: url.protocol, port: url.port, href},
    async fetch(resource, options) {
      requests.push({url: resource, ...options});
      const {status = 200, body = ""} = await answer?.({url: resource, ...options}) ?? {};
      return {
        ok: status >= 200 && status <= 299,
        status,
        text: async () => body,
      };
    },
  });
  vm.runInContext("globalThis.window = globalThis;", context);
  vm.runInContext(SCRIPT, context);
  return {
    context,
    requests,
    invoke: (...args) => context.window.__WENDRA__.core.invoke(...args),
  };
}

describe("the request", () => {
  test("goes to ipc.localhost on the page's scheme, without a port", async () => {
    const {requests, invoke} = page({answer: () => ({body: "1"})});
    await invoke("gui_session");
    assert.equal(requests.length, 1);
    const [request] = requests;
    assert.equal(request.url, "http://ipc.localhost/gui_session");
    assert.equal(request.method, "POST");
    assert.deepEqual({...request.headers}, {"Content-Type": "application/json"});
    assert.equal(request.body, "{}");
    assert.equal(request.credentials, "omit");
  });

  test("keeps the page's port and scheme and encodes the name as one segment", async () => {
    const {requests, invoke} = page({href: "https://wendra.localhost:8443/x.html", answer: () => ({})});
    await invoke("plugin:window|title/x y", {a: [1, "é"]});
    assert.equal(requests[0].url, "https://ipc.localhost:8443/plugin%3Awindow%7Ctitle%2Fx%20y");
    assert.equal(requests[0].body, '{"a":[1,"é"]}');
  });

  test("is not sent for a name that is no string or arguments JSON cannot encode", async () => {
    const {requests, invoke} = page({answer: () => ({})});
    const cyclic = {};
    cyclic.self = cyclic;
    for (const [cmd, args] of [[42, {}], [undefined, {}], ["x", cyclic], ["x", 10n], ["x", () => 1]]) {
      await assert.rejects(invoke(cmd, args));
    }
    assert.equal(requests.length, 0);
  });
});

describe("the answer", () => {
  test("resolves to the parsed JSON, or null for an empty body", async () => {
    const bodies = ['"tok"', '{"a":[1,2]}', "", "null"];
    const {invoke} = page({answer: () => ({body: bodies.shift()})});
    assert.equal(await invoke("a"), "tok");
    assert.equal(JSON.stringify(await invoke("b")), '{"a":[1,2]}');
    assert.equal(await invoke("c"), null);
    assert.equal(await invoke("d"), null);
  });

  test("rejects outside 200 to 299 with the answer's error and code", async () => {
    const answers = [
      {status: 404, body: '{"error":"command not found: x","code":"command_not_found"}'},
      {status: 500, body: "oops"},
      {status: 403, body: ""},
      {status: 300, body: '{"code":"moved"}'},
    ];
    const {invoke} = page({answer: () => answers.shift()});
    await assert.rejects(invoke("x"), (error) =>
        error.message === "command not found: x" && error.code === "command_not_found");
    await assert.rejects(invoke("x"), (error) => error.message === "HTTP 500" && !("code" in error));
    await assert.rejects(invoke("x"), (error) => error.message === "HTTP 403");
    await assert.rejects(invoke("x"), (error) => error.message === "HTTP 300" && error.code === "moved");
  });

  test("a failed fetch rejects with the browser's error", async () => {
    const failure = new TypeError("Failed to fetch");
    const {invoke} = page({answer: () => { throw failure; }});
    await assert.rejects(invoke("x"), (error) => error === failure);
  });
});

describe("the global", () => {
  test("is defined once: a second evaluation keeps the first", () => {
    const {context} = page();
    const first = context.window.__WENDRA__;
    vm.runInContext(SCRIPT, context);
    assert.equal(context.window.__WENDRA__, first);
  });

  test("is frozen and can be neither replaced nor deleted", () => {
    const {context} = page();
    const result = vm.runInContext(`"use strict";
      const g = window.__WENDRA__;
      const attempts = [
        () => { window.__WENDRA__ = {}; },
        () => { delete window.__WENDRA__; },
        () => { g.core = {}; },
        () => { g.core.invoke = null; },
        () => { Object.defineProperty(window, "__WENDRA__", {value: 1}); },
      ];
      // Each attempt throws or is ignored; either way the global stays as it was.
      attempts.forEach((attempt) => { try { attempt(); } catch {} });
      ({
        same: window.__WENDRA__ === g && typeof g.core.invoke === "function",
        frozen: Object.isFrozen(g) && Object.isFrozen(g.core),
      })`, context);
    assert.deepEqual({...result}, {same: true, frozen: true});
  });

  test("an existing global is left alone", () => {
    const context = vm.createContext({location: {protocol: "http:", port: ""}});
    vm.runInContext("globalThis.window = globalThis; window.__WENDRA__ = 'page';", context);
    vm.runInContext(SCRIPT, context);
    assert.equal(context.__WENDRA__, "page");
  });
});
