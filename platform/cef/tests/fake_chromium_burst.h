// The wrongly shaped messages the pipe's stand-in sends after its page's load (play
// "malformed"), each with the kind of fault the backend names when it drops it. Some kinds come
// twice: the backend says each kind once. "session-1" is the backend's own session on the page.
#pragma once

namespace fake_chromium {

struct BurstMessage {
  const char* text;
  const char* fault;
};

inline constexpr BurstMessage kBurst[] = {
    {R"({"method":7,"params":{}})", "method is not a string"},
    {R"({"method":["Page.loadEventFired"]})", "method is not a string"},
    {R"({"method":"Page.loadEventFired","sessionId":12,"params":{}})", "sessionId is not a string"},
    {R"({"method":"Page.loadEventFired","sessionId":"session-1","params":[]})",
     "params is not an object"},
    {R"({"id":"1","result":{}})", "id is not an integer"},
    {R"({"id":1.5,"result":{}})", "id is not an integer"},
    {R"([{"method":"Page.loadEventFired"}])", "not a JSON object"},
    {R"({"method":"Page.frameNavigated","sessionId":"session-1",)"
     R"("params":{"frame":{"id":"page-1","url":5}}})",
     "Page.frameNavigated: frame.url is not a string"},
    {R"({"method":"Page.frameNavigated","sessionId":"session-1","params":{"frame":"page-1"}})",
     "Page.frameNavigated: frame is not an object"},
    {R"({"method":"Page.frameNavigated","sessionId":"session-1","params":{}})",
     "Page.frameNavigated: frame is not an object"},
    {R"({"method":"Runtime.bindingCalled","sessionId":"session-1",)"
     R"("params":{"name":"cefTitle","payload":3}})",
     "Runtime.bindingCalled: payload is not a string"},
    {R"({"method":"Target.targetCrashed",)"
     R"("params":{"targetId":"page-1","status":"killed","errorCode":"9"}})",
     "Target.targetCrashed: errorCode is not a 32-bit integer"},
    {R"({"method":"Target.targetDestroyed","params":{"targetId":["page-1"]}})",
     "Target.targetDestroyed: targetId is not a string"},
    {R"({"method":"Target.targetCreated",)"
     R"("params":{"targetInfo":{"targetId":"page-2","type":"page","attached":"no"}}})",
     "Target.targetCreated: targetInfo.attached is not a boolean"},
    {R"({"method":"Fetch.requestPaused","sessionId":"session-1",)"
     R"("params":{"requestId":"request-1","request":"GET /"}})",
     "Fetch.requestPaused: request is not an object"},
    {R"({"method":"Page.navigatedWithinDocument","sessionId":"session-1",)"
     R"("params":{"frameId":"page-1","url":{"href":"http://wendra.localhost/#moved"}}})",
     "Page.navigatedWithinDocument: url is not a string"},
};

// Paused requests the backend cannot read (play "unreadable-paused"), each with the session and
// id it must fail at once: of the wrong shape, with a body that is not Base64, not JSON (a byte
// that is not UTF-8), nested too deeply (the depth is added where the text says DEEP), and not
// JSON in the runtime's own session ("session-2"), whose messages the runtime never sees then.
struct PausedMessage {
  const char* text;
  const char* session;
  const char* request_id;
};

inline constexpr PausedMessage kUnreadablePaused[] = {
    {R"({"method":"Fetch.requestPaused","params":{"requestId":"wrong-shape","request":"GET /"},)"
     R"("sessionId":"session-1"})",
     "session-1", "wrong-shape"},
    {R"({"method":"Fetch.requestPaused","params":{"requestId":"not-base64","frameId":"page-1",)"
     R"("resourceType":"XHR","request":{"url":"http://wendra.localhost/data.json",)"
     R"("method":"POST","headers":{},"postDataEntries":[{"bytes":"A%=="}]}},)"
     R"("sessionId":"session-1"})",
     "session-1", "not-base64"},
    {R"({"method":"Fetch.requestPaused","params":{"requestId":"not-utf8","frameId":"page-1",)"
     R"("resourceType":"XHR","request":{"url":"http://wendra.localhost/data.json",)"
     R"("method":"GET","headers":{"X-Name":")" "\xFF" R"("}}},"sessionId":"session-1"})",
     "session-1", "not-utf8"},
    {R"({"method":"Fetch.requestPaused","params":{"requestId":"too-deep","frameId":"page-1",)"
     R"("resourceType":"XHR","request":{"url":"http://wendra.localhost/data.json",)"
     R"("method":"GET","headers":{"X-Deep":DEEP}}},"sessionId":"session-1"})",
     "session-1", "too-deep"},
    {R"({"method":"Fetch.requestPaused","params":{"requestId":"tools-not-utf8","request":{)"
     R"("url":"http://wendra.localhost/)" "\xC0" R"("}},"sessionId":"session-2"})",
     "session-2", "tools-not-utf8"},
};

} // namespace fake_chromium
