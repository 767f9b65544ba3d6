// data: URLs, which a browser answers without a request: downloads and the simulated backend's
// own loading.
#pragma once

#include "browser/content_backend.h"

#include <string>

namespace cef_engine {

// A data: URL's bytes and MIME type (ERR_FAILED without a comma).
OwnAnswer decode_data_url(const std::string& url);

} // namespace cef_engine
