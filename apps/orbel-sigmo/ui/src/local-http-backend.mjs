// The page's only way to the local conversion engine. It talks to loopback and nothing else:
// the session token must never travel to the maker's hosted service or to a page that
// merely embeds the converter.

export const DEFAULT_BASE = "http://127.0.0.1:9860";

const REFUSED_ADDRESS = /cloud\.orbel-sigmo\.example|widget\.html/i;
const LOOPBACK_BASE = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?\//i;

export function assertLocalBase(base) {
  const address = String(base ?? "") || DEFAULT_BASE;
  if (REFUSED_ADDRESS.test(address)) {
    throw new Error(`refusing cloud/widget sigmo URL: ${address}`);
  }
  if (!LOOPBACK_BASE.test(`${address}/`)) {
    throw new Error(`sigmo API must be loopback, got ${address}`);
  }
  return address.replace(/\/$/, "");
}

// An empty body counts as {}, and a body that is not JSON (a proxy's or a server's plain
// error page) keeps its text as the message to show.
function parseAnswer(text) {
  if (text === "")
    return {};
  try {
    return JSON.parse(text);
  } catch {
    return {message : text};
  }
}

export class LocalHttpSigmoBackend {
  constructor({baseUrl = DEFAULT_BASE, sessionToken = ""} = {}) {
    this.baseUrl = assertLocalBase(baseUrl);
    // Replaceable at any time; every request reads it afresh.
    this.sessionToken = sessionToken;
  }

  headers() {
    const headers = {Accept : "application/json"};
    if (this.sessionToken)
      headers["X-Sigmo-Gui-Session"] = this.sessionToken;
    return headers;
  }

  async request(method, path, body) {
    const init = {method, headers : this.headers()};
    if (body !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    const response = await fetch(this.baseUrl + path, init);
    const answer = parseAnswer(await response.text());
    if (!response.ok) {
      throw new Error(answer?.error || answer?.message || `HTTP ${response.status}`);
    }
    return answer;
  }

  health() { return this.request("GET", "/health"); }

  latest(after = "") {
    return this.request("GET", `/v1/jobs/latest?after=${encodeURIComponent(after)}`);
  }

  heartbeat() { return this.request("POST", "/v1/ui/heartbeat", {}); }

  vectorize({pngBase64, filename}) {
    return this.request("POST", "/v1/vectorize", {png_base64 : pngBase64, filename});
  }
}
