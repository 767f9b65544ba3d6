import {openPage, waitFor} from "./harness.mjs";

// Opens the page, lets it make its start-up and first polling requests, and answers the
// distinct session states the engine logged for them (preflights carry no token and are left
// out).
export async function sessionSeen(engine, browser, origin, options) {
  const before = engine.requests().length;
  const page = await openPage(browser, origin, options);
  const mine = () => engine.requests().slice(before).filter((entry) => entry.origin === origin &&
                                                                       entry.method !== "OPTIONS");
  await waitFor("the first polling round",
                () => mine().some((entry) => entry.path === "/v1/ui/heartbeat"));
  await page.context().close();
  const seen = mine();
  if (!seen.some((entry) => entry.path === "/health"))
    throw new Error("the page did not check the engine's health");
  return [...new Set(seen.map((entry) => entry.session)) ];
}
