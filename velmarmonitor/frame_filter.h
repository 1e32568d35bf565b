// Which frames the table shows: by program, port and address, or only those that tell of a
// failure. An empty filter shows every frame.
#pragma once

#include <QSortFilterProxyModel>

#include <cstdint>
#include <optional>
#include <string>

#include "monitor_frame.h"

namespace velmar::monitor {

struct FrameFilter {
    // A program's name; the empty name stands for sniffed frames, which have no program.
    std::optional<std::string> program;
    std::optional<std::string> port;
    std::optional<int32_t> address;
    bool errorsOnly = false;

    bool empty() const { return !program && !port && !address && !errorsOnly; }
    bool matches(const Frame& frame) const;
};

// The rows of a FrameTableModel that a filter lets through, in their order.
class FrameFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FrameFilterProxy(QObject* parent = nullptr);

    const FrameFilter& filter() const { return filter_; }
    void setFilter(FrameFilter filter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    FrameFilter filter_;
};

}  // namespace velmar::monitor
