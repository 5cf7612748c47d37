// Shared toolkit of the vexlor extension modules: one include for all of it.
#pragma once

#include "vexlor/args.hpp"
#include "vexlor/builders.hpp"
#include "vexlor/call_guard.hpp"
#include "vexlor/containers.hpp"
#include "vexlor/deadline_http.hpp"
#include "vexlor/errors.hpp"
#include "vexlor/json.hpp"
#include "vexlor/module.hpp"
#include "vexlor/names.hpp"
#include "vexlor/paths.hpp"
#include "vexlor/patterns.hpp"
#include "vexlor/runtime.hpp"
#include "vexlor/text.hpp"
#include "vexlor/unpacking.hpp"
#include "vexlor/values.hpp"
