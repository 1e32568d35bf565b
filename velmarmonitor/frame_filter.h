// Which frames the table shows: by program, port, address, status, kind and check, or only
// those that tell of a failure. An empty filter shows every frame. The statistics follow the
// same filter.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "monitor_frame.h"

namespace velmar::monitor {

// The program filter's name for a record: its program, or for a sniffed line (which has none)
// "sniff " and the device, as "sniff /dev/ttyUSB0".
std::string programKey(const traffic::Record& record);

// What a filter looks at in a frame.
struct FrameTraits {
    std::string program;  // programKey()
    std::string port;
    std::optional<int32_t> address;  // Frame::address
    std::optional<int> status;
    std::optional<velmarnrd::Kind> kind;
    traffic::Verification verification = traffic::Verification::None;

    static FrameTraits of(const traffic::Record& record, std::optional<int32_t> address);
    auto operator<=>(const FrameTraits&) const = default;
};

struct FrameFilter {
    std::optional<std::string> program = {};  // a programKey()
    std::optional<std::string> port = {};
    std::optional<int32_t> address = {};
    bool errorsOnly = false;
    std::optional<int> status = {};  // answers that ended in this status
    std::optional<velmarnrd::Kind> kind = {};
    std::optional<traffic::Verification> verification = {};

    bool empty() const {
        return !program && !port && !address && !errorsOnly && !status && !kind && !verification;
    }
    bool matches(const FrameTraits& traits) const;
    bool matches(const Frame& frame) const;
    friend bool operator==(const FrameFilter&, const FrameFilter&) = default;
};

// The address typed into a filter: decimal ("12", "-1"), or hexadecimal after "0x" or "&H"
// ("0x0C"); blanks around it are ignored. None for text that is no whole number.
std::optional<int32_t> readFilterAddress(const QString& text);
// What an address filter lets the user type: a decimal or hexadecimal number, or its start.
extern const char* const kFilterAddressPattern;

// The rows of a FrameTableModel that a filter lets through, in their order or sorted by a
// column (framePrecedes).
class FrameFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit FrameFilterProxy(QObject* parent = nullptr);

    const FrameFilter& filter() const { return filter_; }
    void setFilter(FrameFilter filter);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    FrameFilter filter_;
};

}  // namespace velmar::monitor
