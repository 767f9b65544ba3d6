// The simulated content backend: documents are fetched and read (title, icons, scripts,
// stylesheets, frames) but nothing is rendered and no script runs. Its own loading serves
// about:blank, data: URLs, loopback HTTP (libcurl) and test control's virtual sites.
#pragma once

#include "cef_sim/control.h"
#include "content/content_backend.h"

#include <string>
#include <vector>

namespace cef_engine {

std::vector<cef_sim::DocumentRecord> simulated_documents(int browser_id);
void reset_simulated_backend();
// A data: URL's bytes and MIME type (ERR_FAILED without a comma).
OwnAnswer decode_data_url(const std::string& url);
// The DevTools window's internal page, shown without a request like about:blank.
inline constexpr const char* kDevToolsPage = "devtools://inspector";

} // namespace cef_engine
