/*
 * Builds a cell view's identifier with the column first; a row without its own column accepts
 * whatever column is passed.
 */
#include "app/ui/controls/TableItem.h"

std::optional<QString> TableItem::cellIdentifierFor(const QString &columnIdentifier) const {
    const std::optional<TableColumnIdentifier> own = column();
    if (own && rawValue(*own) != columnIdentifier) return std::nullopt;
    return columnIdentifier + cellIdentifier();
}
