#pragma once

#include "app/ui/controls/TableRowViewGreyHighlight.h"
#include "app/ui/locations/LocationRows.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <vector>

class QAbstractItemView;

// What a column of a location list shows; the cells of each row kind follow from it.
enum class LocationColumn { icon, title, load, distance, favorite, detail, remove };

struct LocationColumnLayout {
    QString identifier;  // "ColumnTitle"; with the row kind's suffix it names the cell
    LocationColumn role;
    QString title;    // empty for an icon or a button column
    QString sortKey;  // empty when the column does not sort
    int width = 0;    // 0 stretches
};

// The rows of a list as a table: no widget per row, so thousands of servers stay fast. The
// list owns the rows and tells the model when it replaced them.
class LocationListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The location row, for tests and the delegate.
    static constexpr int itemRole = Qt::UserRole + 1;

    LocationListModel(const LocationRows &rows, std::vector<LocationColumnLayout> columns,
                      QObject *parent = nullptr);

    const std::vector<LocationColumnLayout> &columns() const { return m_columns; }
    int columnOf(LocationColumn role) const;
    const LocationTableItem *item(const QModelIndex &index) const;
    // The rows were replaced, or changed in place.
    void reload();
    void rowsChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QString text(const LocationTableItem &item, LocationColumn column) const;

    const LocationRows &m_rows;
    std::vector<LocationColumnLayout> m_columns;
};

// Paints the cells of a location list: flags and icons, names with their subtitle and the
// full badge, load and distance, the star, the chevron and the remove button.
class LocationCellDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit LocationCellDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // How many cells were painted since the last reset: scrolling paints the visible ones.
    int paintedCells() const { return m_paintedCells; }
    void resetPaintedCells() { m_paintedCells = 0; }

private:
    QPixmap image(const QString &name, const QSize &size, bool flag) const;

    mutable QHash<QString, QPixmap> m_images;
    mutable int m_paintedCells = 0;
};
