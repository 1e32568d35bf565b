// The port settings form's tooltips: for each COM port and TQ3 address of its lists, the
// device the loaded driver reaches, where that mapping comes from (a variable, the ports
// file, the default) and whether the device exists; no tooltip when the driver cannot say.
// Neither the entries' texts nor their item data change.
#pragma once

class QComboBox;

namespace velmar {

// `comPorts` holds COM port numbers as item data, `ioPorts` TQ3 I/O addresses.
void showPortDevices(QComboBox* comPorts, QComboBox* ioPorts);

}  // namespace velmar
