// The download handler of one browser (`DownloadHandler`, a `cef_download_handler_t`), built only
// for a web view with a download observer: the observer decides where each download goes and
// whether it happens, and learns how it ended. UI thread; the payload is fixed when built.
#pragma once

#include "runtime/cef_impl/webview_callbacks.h"

#include "cef_api/cef_api.h"

namespace runtime {

cef_download_handler_t* make_download_handler(SharedDownloadObserver download_observer);

} // namespace runtime
