// Which document a custom-protocol request asks for, as the engine's request says: a main frame's
// or anything else (a frame inside the page, an object, an embed, a sub-resource). The browser
// reads a page that declares no encoding in the encoding of the frame that holds it, so only a
// main frame's document is read on its own. A plain value, any thread.
#pragma once

namespace runtime {

enum class PageFrame {
  Main,  // the document of a web view's main frame (a top page, its reload, a popup)
  Other, // every other request
};

} // namespace runtime
