// The statuses of the protocol, as the driver's C header lists them (velmarnrd.h): which of
// them a brain reports. Their texts are velmarerr's.
#pragma once

#include "velmarnrd.h"

namespace velmarnrd {

// Whether `status` is one a brain reports in its answer (VELMARNRD_BRAIN_ERROR_LIST).
constexpr bool isBrainError(int status) {
    return status >= VELMARNRD_BRAIN_ERROR_LOWEST && status <= VELMARNRD_BRAIN_ERROR_HIGHEST;
}

#define VELMARNRD_IN_BRAIN_RANGE(name, code, text) static_assert(isBrainError(code), #name);
VELMARNRD_BRAIN_ERROR_LIST(VELMARNRD_IN_BRAIN_RANGE)
#undef VELMARNRD_IN_BRAIN_RANGE

}  // namespace velmarnrd
