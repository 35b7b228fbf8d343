#pragma once

#include <QString>

#include <array>

namespace zw::settings {

// Slot 0 is the switch ("OK" = in force); slots 1..20 hold computer names or addresses.
using ComputerList = std::array<QString, 21>;

inline bool isInForce(const ComputerList& list) {
    return list[0] == QLatin1String("OK");
}

// Creates the file holding the single item "NG" when it is missing, then reads its
// items into the slots in order. Slots the file does not reach keep their text.
// Returns false when the file could be neither created nor read. itemsRead, when given,
// receives how many slots the file filled (0 when it could not be read).
bool ReadComputerList(const QString& path, ComputerList& list, int* itemsRead = nullptr);

// Replaces the file with the 21 slots, one quoted item per CR LF line. Quotes, backslashes
// and control characters are stored escaped (\x22), so every item reads back as it was.
bool WriteComputerList(const QString& path, const ComputerList& list);

// The items of a list file's text: separated by line ends, and by commas outside quotes;
// escapes are undone.
QStringList parseListItems(const QString& text, int maxItems);

} // namespace zw::settings
