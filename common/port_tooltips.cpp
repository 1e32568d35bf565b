#include "port_tooltips.h"

#include <QComboBox>
#include <QFileInfo>

#include <functional>

#include <velmar/nrd/port_mapping.h>

namespace velmar {
namespace {

QString describe(const std::string& name, const velmarnrd::PortMapping& mapping) {
    const QString port = QString::fromStdString(name);
    if (!mapping.error.empty())
        return QObject::tr("%1: the ports file cannot be read: %2").arg(port, QString::fromStdString(mapping.error));
    const QString origin = QString::fromStdString(mapping.origin);
    QString from;
    switch (mapping.source) {
    case velmarnrd::MappingSource::Variable: from = QObject::tr("set by the variable %1").arg(origin); break;
    case velmarnrd::MappingSource::PortsFile: from = QObject::tr("from %1").arg(origin); break;
    case velmarnrd::MappingSource::Default: from = QObject::tr("the %1").arg(origin); break;
    }
    if (!mapping.device) return QObject::tr("%1: no device (%2)").arg(port, from);
    const QString device = QString::fromStdString(*mapping.device);
    const QString exists = QFileInfo::exists(device) ? QObject::tr("the device exists")
                                                     : QObject::tr("no such device on this computer");
    return QObject::tr("%1: %2, %3; %4").arg(port, device, from, exists);
}

void setTooltips(QComboBox* list, const std::function<QString(int32_t)>& tooltipOf) {
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, tooltipOf(list->itemData(i).toInt()), Qt::ToolTipRole);
}

}  // namespace

void showPortDevices(QComboBox* comPorts, QComboBox* ioPorts) {
    const velmarnrd::PortsFile portsFile = velmarnrd::readPortsFile(velmarnrd::portsFilePath());
    setTooltips(comPorts, [&](int32_t number) {
        return describe(velmarnrd::comPortName(number), velmarnrd::comPortMapping(number, portsFile));
    });
    setTooltips(ioPorts, [&](int32_t address) {
        return describe(velmarnrd::ioPortName(address), velmarnrd::ioPortMapping(address, portsFile));
    });
}

}  // namespace velmar
