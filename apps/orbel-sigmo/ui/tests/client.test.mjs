// The local-engine client against a small HTTP server of the test's own, under node's runner.
import assert from "node:assert/strict";
import http from "node:http";
import {after, before, describe, test} from "node:test";

import {
  assertLocalBase,
  DEFAULT_BASE,
  LocalHttpSigmoBackend,
} from "../src/local-http-backend.mjs";

describe("assertLocalBase", () => {
  const accepted = [
    [ undefined, DEFAULT_BASE ],
    [ null, DEFAULT_BASE ],
    [ "", DEFAULT_BASE ],
    [ "http://localhost:9860/", "http://localhost:9860" ],
    [ "http://127.0.0.1:9860//", "http://127.0.0.1:9860/" ],
    [ "https://[::1]:8443", "https://[::1]:8443" ],
    [ "http://LOCALHOST:1", "http://LOCALHOST:1" ],
    [ "HTTP://127.0.0.1", "HTTP://127.0.0.1" ],
    [ "http://127.0.0.1:9860/api/v2", "http://127.0.0.1:9860/api/v2" ],
  ];
  for (const [input, expected] of accepted) {
    test(`accepts ${input}`, () => assert.equal(assertLocalBase(input), expected));
  }

  const notLoopback = [
    "http://127.0.0.1.nip.io:9860",
    "http://127.0.0.10",
    "http://localhost:98a0",
    "http://localhost:",
    "127.0.0.1:9860",
    "//127.0.0.1:9860",
    "http://example.test:9860",
    "http://localhost@example.test",
    "http://127.0.0.1:9860@example.test",
    "ftp://127.0.0.1:9860",
    "ws://localhost:9860",
    "file:///tmp",
    " http://127.0.0.1:9860",
  ];
  for (const address of notLoopback) {
    test(`refuses ${address} as not loopback`, () => {
      assert.throws(() => assertLocalBase(address),
                    {message : `sigmo API must be loopback, got ${address}`});
    });
  }

  // The cloud test runs first, so a loopback address naming the widget page is refused as such.
  const cloudOrWidget = [
    "http://127.0.0.1:9860/Widget.HTML",
    "http://localhost/embed/widget.html?x=1",
    "https://cloud.orbel-sigmo.example",
    "https://CLOUD.Orbel-Sigmo.Example/v1",
    "http://127.0.0.1:9860/?next=cloud.orbel-sigmo.example",
  ];
  for (const address of cloudOrWidget) {
    test(`refuses ${address} as cloud or widget`, () => {
      assert.throws(() => assertLocalBase(address),
                    {message : `refusing cloud/widget sigmo URL: ${address}`});
    });
  }

  test("the client refuses at construction", () => {
    assert.throws(() => new LocalHttpSigmoBackend({baseUrl : "http://example.test"}),
                  {message : "sigmo API must be loopback, got http://example.test"});
    const client = new LocalHttpSigmoBackend();
    assert.equal(client.baseUrl, DEFAULT_BASE);
    assert.equal(client.sessionToken, "");
  });
});

// Answers each request from `reply` (settable per test) and keeps what it received.
function startServer() {
  const server = http.createServer((request, response) => {
    let body = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      server.received.push({
        method : request.method,
        url : request.url,
        headers : request.headers,
        body,
      });
      const {status = 200, text = "{}"} = server.reply;
      response.writeHead(status, {"Content-Type" : "application/json"});
      response.end(text);
    });
  });
  server.received = [];
  server.reply = {};
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

describe("LocalHttpSigmoBackend over HTTP", () => {
  let server;
  let client;
  const lastRequest = () => server.received.at(-1);

  before(async () => {
    server = await startServer();
    client = new LocalHttpSigmoBackend({baseUrl : `http://127.0.0.1:${server.address().port}/`});
  });
  after(() => server.close());

  test("the session header is sent only while the token is not empty", async () => {
    server.reply = {};
    await client.health();
    assert.equal(lastRequest().headers["x-sigmo-gui-session"], undefined);
    assert.equal(lastRequest().headers.accept, "application/json");

    client.sessionToken = "tok-1";
    await client.health();
    assert.equal(lastRequest().headers["x-sigmo-gui-session"], "tok-1");

    client.sessionToken = "";
    await client.health();
    assert.equal(lastRequest().headers["x-sigmo-gui-session"], undefined);
  });

  test("each call sends its method, path and body", async () => {
    server.reply = {};
    const calls = [
      [ () => client.health(), "GET", "/health", "" ],
      [ () => client.latest(), "GET", "/v1/jobs/latest?after=", "" ],
      [ () => client.latest("a b/&c"), "GET", "/v1/jobs/latest?after=a%20b%2F%26c", "" ],
      [ () => client.heartbeat(), "POST", "/v1/ui/heartbeat", "{}" ],
      [
        () => client.vectorize({filename : "x.png", pngBase64 : "iVBO+/="}), "POST",
        "/v1/vectorize", '{"png_base64":"iVBO+/=","filename":"x.png"}'
      ],
    ];
    for (const [call, method, url, body] of calls) {
      await call();
      const request = lastRequest();
      assert.deepEqual([ request.method, request.url, request.body ], [ method, url, body ]);
      const contentType = method === "POST" ? "application/json" : undefined;
      assert.equal(request.headers["content-type"], contentType, url);
    }
  });

  test("answers are parsed: JSON, empty as {}, plain text as a message", async () => {
    const answers = [
      [ '{"job":{"job_id":"j1"}}', {job : {job_id : "j1"}} ],
      [ "", {} ],
      [ "engine ready", {message : "engine ready"} ],
    ];
    for (const [text, expected] of answers) {
      server.reply = {text};
      assert.deepEqual(await client.health(), expected);
    }
  });

  test("a failed answer rejects with the engine's text or the status", async () => {
    const failures = [
      [ 400, '{"error":"bad png","message":"ignored"}', "bad png" ],
      [ 404, '{"message":"no such job"}', "no such job" ],
      [ 500, "Internal Server Error", "Internal Server Error" ],
      [ 503, "", "HTTP 503" ],
      [ 502, '{"error":""}', "HTTP 502" ],
      [ 400, "null", "HTTP 400" ],
      [ 302, "{}", "HTTP 302" ],
    ];
    for (const [status, text, message] of failures) {
      server.reply = {status, text};
      await assert.rejects(client.heartbeat(), {message}, `${status} ${text}`);
    }
  });

  test("a request that reaches nobody passes on fetch's own error", async () => {
    const closed = await startServer();
    const port = closed.address().port;
    await new Promise((resolve) => closed.close(resolve));
    const orphan = new LocalHttpSigmoBackend({baseUrl : `http://127.0.0.1:${port}`});
    await assert.rejects(orphan.health(),
                         (error) => error instanceof TypeError && error.message === "fetch failed");
  });
});
