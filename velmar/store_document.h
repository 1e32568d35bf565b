// The port store's export document, as `velmar store` writes and reads it: the device
// library's, shared with velmarport's rules and the tools library (velmartools.h).
#pragma once

#include <velmar/devices/store_document.h>

namespace velmar::cli {

using port::deviceName;
using port::duplicateDevices;
using port::readStoreDocument;
using port::writeStoreDocument;

}  // namespace velmar::cli
