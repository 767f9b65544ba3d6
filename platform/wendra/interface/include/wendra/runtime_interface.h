// Every type that the framework and the runtime exchange. The runtime includes these headers
// and nothing else of the framework, and these headers include nothing of the engine, of the
// Windows layer or of the framework's app side.
//
// The types are values without locks of their own: each has one owner at a time and moves
// between threads whole (a request to the UI thread, an event to the framework). The shared
// parts they carry (reply senders, shared callables) are safe to use from any thread.
#pragma once

#include "wendra/cookie.h"
#include "wendra/page_command.h"
#include "wendra/pending.h"
#include "wendra/protocol.h"
#include "wendra/run_loop_event.h"
#include "wendra/runtime_error.h"
#include "wendra/start_args.h"
#include "wendra/units.h"
#include "wendra/webview_attributes.h"
#include "wendra/webview_observers.h"
#include "wendra/window_attributes.h"
#include "wendra/window_config.h"
#include "wendra/window_notice.h"
#include "wendra/window_values.h"
