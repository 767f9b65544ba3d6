// The framework's page interface: window.__WENDRA__.core.invoke(cmd, args) sends a page command
// to the application's command protocol. Injected into every served page before the page's own
// scripts; a second evaluation leaves the first definition in place.
(function () {
  "use strict";
  if ("__WENDRA__" in window) {
    return;
  }

  function commandUrl(cmd) {
    var port = location.port ? ":" + location.port : "";
    return location.protocol + "//ipc.localhost" + port + "/" + encodeURIComponent(cmd);
  }

  async function invoke(cmd, args = {}) {
    if (typeof cmd !== "string") {
      throw new TypeError("the command name must be a string");
    }
    var body = JSON.stringify(args); // throws for cycles and BigInt
    if (typeof body !== "string") {
      throw new TypeError("the arguments cannot be encoded as JSON");
    }
    var response = await fetch(commandUrl(cmd), {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: body,
      credentials: "omit",
    });
    var text = await response.text();
    if (response.ok) {
      return text === "" ? null : JSON.parse(text);
    }
    var answer = null;
    try {
      answer = JSON.parse(text);
    } catch (ignored) {
      // no error object: the status speaks for itself
    }
    var failed = answer !== null && typeof answer === "object";
    var error = new Error(failed && typeof answer.error === "string"
                              ? answer.error : "HTTP " + response.status);
    if (failed && answer.code !== undefined) {
      error.code = answer.code;
    }
    throw error;
  }

  var core = Object.freeze({invoke: invoke});
  Object.defineProperty(window, "__WENDRA__", {
    value: Object.freeze({core: core}),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
