/*
 * Maps a driver status number to its text through a switch whose cases are expanded from the
 * driver's two macro lists; any other number gets a generic text naming it.
 */
#include "driver_status.h"

#include "velmarnrd.h"

namespace velmar::monitor {

std::string driverStatusText(int status) {
    switch (status) {
    case 0: return "Success";
#define VELMAR_MONITOR_STATUS_CASE(name, code, text) \
    case code: return text;
        VELMARNRD_BRAIN_ERROR_LIST(VELMAR_MONITOR_STATUS_CASE)
        VELMARNRD_STATUS_LIST(VELMAR_MONITOR_STATUS_CASE)
#undef VELMAR_MONITOR_STATUS_CASE
    default: break;
    }
    return "Unknown status " + std::to_string(status);
}

}  // namespace velmar::monitor
