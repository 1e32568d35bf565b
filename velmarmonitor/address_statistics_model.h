// The statistics as a table, one row a source, port and address. No widgets: Qt Core only.
#pragma once

#include <QAbstractTableModel>

#include <vector>

#include "address_statistics.h"

namespace velmar::monitor {

class AddressStatisticsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Source,
        Port,
        Address,
        Requests,
        Answers,
        TimeOuts,
        VerificationErrors,
        BrainErrors,
        OtherErrors,
        RttMin,
        RttMean,
        RttMax,
        ColumnCount
    };

    explicit AddressStatisticsModel(QObject* parent = nullptr);

    AddressStatistics& statistics() { return statistics_; }
    // Shows the statistics as they are now.
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    AddressStatistics statistics_;
    std::vector<std::pair<StatisticsKey, AddressCounts>> rows_;
};

}  // namespace velmar::monitor
