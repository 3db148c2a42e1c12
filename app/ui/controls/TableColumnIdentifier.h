#pragma once

#include <QString>
#include <optional>

// The columns of a settings table; a row names the one it shows a cell in.
enum class TableColumnIdentifier {
    label,
    data,
};

// "LabelColumn" or "DataColumn".
QString rawValue(TableColumnIdentifier column);
// Any other text gives none.
std::optional<TableColumnIdentifier> tableColumnIdentifierFromRawValue(const QString &raw);
