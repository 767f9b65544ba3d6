// The life of a window or browser: open, closing (its close sequence runs), closed.
#pragma once

namespace cef_engine {

enum class Life { Open, Closing, Closed };

} // namespace cef_engine
