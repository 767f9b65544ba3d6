import {openPage, startStaticServer, waitFor} from "./harness.mjs";

// Opens the page, lets it make its start-up and first polling requests, and answers the
// distinct session states the engine logged for them (preflights carry no token and are left
// out). The page comes from a site of its own, so a request of an earlier page that reaches the
// engine late (another origin) is not counted.
export async function sessionSeen(engine, browser, options) {
  const site = await startStaticServer();
  try {
    const page = await openPage(browser, site.origin, options);
    const mine = () => engine.requests().filter((entry) => entry.origin === site.origin &&
                                                           entry.method !== "OPTIONS");
    await waitFor("the first polling round",
                  () => mine().some((entry) => entry.path === "/v1/ui/heartbeat"));
    await page.context().close();
    const seen = mine();
    if (!seen.some((entry) => entry.path === "/health"))
      throw new Error("the page did not check the engine's health");
    return [...new Set(seen.map((entry) => entry.session)) ];
  } finally {
    await site.close();
  }
}
