#pragma once

#include "platform/NetworkInterfaces.h"

#include <QString>
#include <optional>
#include <vector>

namespace zw::display {

// The interface table read once at start-up, in the system's index order.
struct InterfaceList {
    std::vector<platform::InterfaceRow> rows;

    static InterfaceList read(const platform::NetworkInterfaces& source);

    // "i: description"
    static QString entryText(std::size_t i, const platform::InterfaceRow& row);
    QStringList entryTexts() const;
    // The label's caption after the build: the last row's entry text (nullopt: no rows).
    std::optional<QString> lastEntryText() const;
};

// The watched row from the interface label: the number of its first character only.
std::optional<std::size_t> rowFromLabel(const QString& caption);

} // namespace zw::display
