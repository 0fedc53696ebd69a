// The script-visible objects' access to the real slice: an adapter that
// answers IpvxScriptSlice from a TpvxSlice's regions, axes, measures and
// value accessors. The slice stays below the bridge: pvxInitScripting
// registers this adapter's maker (pvxSetScriptSliceMaker).
#pragma once

#include <memory>

#include "scripting/bridge/pvxscriptslice.h"

// The access to ASlice when it is a TpvxSlice; nil otherwise.
std::unique_ptr<IpvxScriptSlice> pvxMakeSliceAccess(TComponent* ASlice);
