/*
 * Converts columns to their text and back; the reverse search compares against rawValue(), so the
 * spellings stand in one place.
 */
#include "app/ui/controls/TableColumnIdentifier.h"

QString rawValue(TableColumnIdentifier column) {
    switch (column) {
        case TableColumnIdentifier::label:
            return QStringLiteral("LabelColumn");
        case TableColumnIdentifier::data:
            return QStringLiteral("DataColumn");
    }
    // Reached just for a value outside the enumerators.
    return {};
}

std::optional<TableColumnIdentifier> tableColumnIdentifierFromRawValue(const QString &raw) {
    for (const TableColumnIdentifier column :
         {TableColumnIdentifier::label, TableColumnIdentifier::data}) {
        if (rawValue(column) == raw) return column;
    }
    return std::nullopt;
}
