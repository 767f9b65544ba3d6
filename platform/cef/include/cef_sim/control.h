// Test control of the simulated engine, every part. For tests only.
#pragma once

#include "cef_sim/content_control.h"
#include "cef_sim/handler_events.h"
#include "cef_sim/ledger.h"
#include "cef_sim/object_makers.h"
#include "cef_sim/page_control.h"
#include "cef_sim/process_control.h"
#include "cef_sim/views_control.h"
