/*
 * Sets a tooltip on each entry of the two port lists. The entry's item data becomes a port name
 * through the protocol's naming function, the driver is asked for that name's device mapping, and
 * describe turns the answer into text. setItemData works per existing entry, so only entries
 * already in the lists get a tooltip.
 */
#include "port_tooltips.h"

#include <QComboBox>
#include <QFileInfo>

#include <functional>

#include <velmar/proto/port_name.h>

#include "driver_api.h"
#include "velmarnrd.h"

namespace velmar {
namespace {

// The tooltip of port `name`; empty when the driver cannot say.
QString describe(const std::string& name) {
    const std::optional<driver::PortDevice> mapping = driver::portDevice(name);
    if (!mapping) return {};
    const QString port = QString::fromStdString(name);
    const QString origin = QString::fromStdString(mapping->origin);
    // An unreadable ports file is reported alone, with the mapping's origin as the reason,
    // whatever source or device the mapping carries.
    if (mapping->status == VELMARNRD_BAD_PORTS_FILE)
        return QObject::tr("%1: the ports file cannot be read: %2").arg(port, origin);
    QString from;
    switch (mapping->source) {
    case VELMARNRD_MAPPED_BY_VARIABLE: from = QObject::tr("set by the variable %1").arg(origin); break;
    case VELMARNRD_MAPPED_BY_PORTS_FILE: from = QObject::tr("from %1").arg(origin); break;
    // Any source other than a variable or the ports file is named by its origin alone.
    default: from = QObject::tr("the %1").arg(origin); break;
    }
    if (mapping->device.empty()) return QObject::tr("%1: no device (%2)").arg(port, from);
    const QString device = QString::fromStdString(mapping->device);
    // Existence is checked on this computer's file system at each call, so a device added later
    // shows as existing at the next showing.
    const QString exists = QFileInfo::exists(device) ? QObject::tr("the device exists")
                                                     : QObject::tr("no such device on this computer");
    return QObject::tr("%1: %2, %3; %4").arg(port, device, from, exists);
}

void setTooltips(QComboBox* list, const std::function<std::string(int32_t)>& nameOf) {
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, describe(nameOf(list->itemData(i).toInt())), Qt::ToolTipRole);
}

}  // namespace

void showPortDevices(QComboBox* comPorts, QComboBox* ioPorts) {
    setTooltips(comPorts, velmarnrd::comPortName);
    setTooltips(ioPorts, velmarnrd::ioPortName);
}

}  // namespace velmar
