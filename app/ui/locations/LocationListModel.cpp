/*
 * Presents a vector of location rows, owned elsewhere, as a Qt table and paints its cells. The
 * model answers for text, size and flags by row kind and column role, while the delegate asks the
 * same model for the row behind an index and draws from that row directly. Both use the same tests
 * for the star and the chevron, so the picture and the accessible text of those cells agree. The
 * rows are held by reference: whoever changes them must call reload() or rowsChanged() afterwards,
 * or the view goes on with stale rows, selection and sizes.
 */
#include "app/ui/locations/LocationListModel.h"

#include "app/core/location/CountryItem.h"
#include "app/core/location/LocationItem.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/ThemeColor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Sizes in device-independent pixels. The pixmap cache of the delegate does not key on size, so it
// relies on flags being asked for at flagSize and other images at iconSize.
constexpr QSize flagSize(24, 18);
constexpr QSize iconSize(18, 18);
// Between a country's name and the line under it.
constexpr int subtitleGap = 3;

// The line under a name: a size smaller, whether the font is set in points or in pixels.
QFont subtitleFont(const QFont &font) {
    QFont small = font;
    // pixelSize() is -1 for a font set in points. A 13 pixel font gives 10, and a font of 3 pixels
    // or less stops at 1, as Qt rejects a size of zero; a 10 point font gives 8.
    if (font.pixelSize() > 0) {
        small.setPixelSize(std::max(1, font.pixelSize() - 3));
    } else {
        small.setPointSizeF(font.pointSizeF() * 0.8);
    }
    return small;
}

bool isCountryLocation(const LocationTableItem &item) {
    return item.location && item.location->kind() == LocationType::country;
}

// Decides both the accessible text of the detail cell and whether its chevron is painted. A smart
// location has no server list to open, and a full one does not offer it.
bool showsDetail(const LocationTableItem &item) {
    return item.location && item.location->kind() != LocationType::smart &&
           !item.location->isFull();
}

}  // namespace

// The rows are not copied, so they must still exist whenever the view asks for data. The columns
// are the model's own and keep their order, which is the order of the table's sections.
LocationListModel::LocationListModel(const LocationRows &rows,
                                     std::vector<LocationColumnLayout> columns, QObject *parent)
    : QAbstractTableModel(parent), m_rows(rows), m_columns(std::move(columns)) {}

// Gives -1 when this list has no such column; callers use that to tell whether an action applies
// to the list at all.
int LocationListModel::columnOf(LocationColumn role) const {
    for (std::size_t column = 0; column < m_columns.size(); ++column) {
        if (m_columns[column].role == role) return int(column);
    }
    return -1;
}

// The pointer leads into the row vector itself and holds only until the owner replaces or erases
// rows. The column is not checked here, so callers that index the columns must do it themselves.
const LocationTableItem *LocationListModel::item(const QModelIndex &index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size())) return nullptr;
    return &m_rows[std::size_t(index.row())];
}

// The owner has already swapped the rows, so there is nothing to do between begin and end. The
// reset makes the view drop its selection and current index, which the owner has to put back.
void LocationListModel::reload() {
    beginResetModel();
    endResetModel();
}

void LocationListModel::rowsChanged() {
    // Without rows the last index would be row -1, which is invalid, and the signal would describe
    // no range.
    if (m_rows.empty()) return;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int LocationListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and cells have no children: this keeps the table flat in a tree
    // view as well.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LocationListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString LocationListModel::text(const LocationTableItem &item, LocationColumn column) const {
    const LocationItem *location = item.location.get();
    // Header rows carry their text in the title column alone. This comes before the null check
    // because they are answered from the row and need no location.
    if (isHeaderKind(item.kind)) return column == LocationColumn::title ? item.title : QString();
    if (!location) return {};
    switch (column) {
        case LocationColumn::icon:
            return {};
        case LocationColumn::title:
            return location->name();
        case LocationColumn::load:
            return location->isPinned() ? QString()
                                        : loadText(location->load(), location->isFull());
        case LocationColumn::distance:
            return location->isPinned() ? QString() : distanceText(location->distance());
        case LocationColumn::favorite:
            // No star image means the row cannot be made a favorite, so the cell stays silent.
            // Otherwise the text names what a click will do, not the present state: a favorite
            // reads as "Remove from favorites".
            if (!favoriteStarImage(item)) return {};
            return location->isFavourite().value_or(false)
                       ? localizedString("LocationFavoriteCellViewRemove", "Remove from favorites")
                       : localizedString("LocationFavoriteCellViewAdd", "Add to favorites");
        case LocationColumn::detail:
            return showsDetail(item)
                       ? localizedString("CountryLocationDetailCellViewShow", "Show servers")
                       : QString();
        case LocationColumn::remove:
            return location->kind() == LocationType::smart
                       ? QString()
                       : localizedString("FavoriteLocationRemoveCellViewRemove", "Remove");
    }
    return {};
}

QVariant LocationListModel::data(const QModelIndex &index, int role) const {
    const LocationTableItem *row = item(index);
    // item() has checked the row only; the column is checked here before it is used as an index.
    if (!row || index.column() >= int(m_columns.size())) return {};
    const LocationColumn column = m_columns[std::size_t(index.column())].role;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return text(*row, column);
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            // The badge is painted: a screen reader hears it from here.
            if (column == LocationColumn::title && row->location && row->location->isFull()) {
                return localizedString("ServerFull", "Full");
            }
            return {};
        case Qt::SizeHintRole:
            // The height depends on the row's place among the others as well as its kind, which is
            // why the whole vector and the row number are passed on.
            return QSize(m_columns[std::size_t(index.column())].width,
                         rowHeight(m_rows, index.row()));
        case itemRole:
            // A raw pointer into the rows, good only until they next change: read it at once and
            // do not keep it.
            return QVariant::fromValue(static_cast<const void *>(row));
        default:
            return {};
    }
}

QVariant LocationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) return m_columns[std::size_t(section)].title;
    return {};
}

Qt::ItemFlags LocationListModel::flags(const QModelIndex &index) const {
    const LocationTableItem *row = item(index);
    if (!row) return Qt::NoItemFlags;
    // Header rows stay enabled, so they are not drawn as disabled, but they cannot be selected.
    return isSelectableRow(*row) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

LocationCellDelegate::LocationCellDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Loads each picture once and then serves it from the cache. The prefix keeps a flag and an icon
// of the same name apart.
QPixmap LocationCellDelegate::image(const QString &name, const QSize &size, bool flag) const {
    const QString key = (flag ? QStringLiteral("flag:") : QStringLiteral("image:")) + name;
    const auto cached = m_images.constFind(key);
    if (cached != m_images.constEnd()) return *cached;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap = flag ? Images::flagPixmap(name, size, ratio) : QPixmap();
    // A name without a flag picture falls back to the ordinary images. If that fails too, the null
    // pixmap is cached like any other, so the lookup is not repeated on each repaint.
    if (pixmap.isNull()) pixmap = Images::pixmap(name, size, ratio);
    m_images.insert(key, pixmap);
    return pixmap;
}

QSize LocationCellDelegate::sizeHint(const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const {
    const QSize hint = index.data(Qt::SizeHintRole).toSize();
    // The stretching title column has a hint width of 0, so the width Qt measures from the text
    // wins there; the height comes from the model alone.
    return QSize(std::max(hint.width(), QStyledItemDelegate::sizeHint(option, index).width()),
                 hint.height());
}

void LocationCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const {
    ++m_paintedCells;
    // The index must come straight from a LocationListModel. Through a proxy model the cast gives
    // null and the cell is left unpainted.
    const auto *model = qobject_cast<const LocationListModel *>(index.model());
    const LocationTableItem *row = model ? model->item(index) : nullptr;
    if (!row) return;
    const LocationColumn column = model->columns()[std::size_t(index.column())].role;
    const QRect cell = option.rect;
    // Each way out below this point must call restore(), or the pen, font and opacity leak into
    // the next cell.
    painter->save();
    TableRowViewGreyHighlight::paintBackground(*painter, option, isSelectableRow(*row));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QColor(0x32, 0x32, 0x32));
    auto drawCentredIn = [&](const QRect &area, const QPixmap &pixmap, qreal opacity) {
        if (pixmap.isNull()) return;
        // A 36 by 36 pixmap at ratio 2 counts as 18 by 18 here. In a cell 36 wide it then starts
        // (36 - 18) / 2 = 9 from the left edge.
        const QSize size = pixmap.deviceIndependentSize().toSize();
        painter->setOpacity(opacity);
        painter->drawPixmap(QRect(QPoint(area.x() + (area.width() - size.width()) / 2,
                                         area.y() + (area.height() - size.height()) / 2),
                                  size),
                            pixmap);
        painter->setOpacity(1.0);
    };
    auto drawCentred = [&](const QPixmap &pixmap, qreal opacity) {
        drawCentredIn(cell, pixmap, opacity);
    };
    const LocationItem *location = row->location.get();

    if (isHeaderKind(row->kind)) {
        // QRect::bottom() is y + height - 1, so a row 42 high at y 0 has bottom 41 and its lower
        // part starts at 12, with 30 pixels to the end. Header rows of other kinds get just the
        // background.
        if (row->kind == TableItemKind::favoriteSection) {
            // A section below the first stands off by the row's extra height; its icon and
            // title sit in the row's lower 30 pixels, as a first section's do.
            const QRect lower(cell.x(), cell.bottom() - 29, cell.width(), 30);
            if (column == LocationColumn::icon && row->image) {
                drawCentredIn(lower, image(*row->image, iconSize, false), 1.0);
            } else if (column == LocationColumn::title) {
                QFont font = option.font;
                font.setBold(true);
                painter->setFont(font);
                painter->drawText(lower.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                  row->title);
            }
        }
        painter->restore();
        return;
    }
    if (!location) {
        painter->restore();
        return;
    }
    switch (column) {
        case LocationColumn::icon: {
            const bool flag = location->kind() != LocationType::smart;
            drawCentred(image(location->iconName(), flag ? flagSize : iconSize, flag),
                        location->isFull() ? 0.6 : 1.0);
            break;
        }
        case LocationColumn::title: {
            QRect text = cell.adjusted(4, 0, -4, 0);
            if (location->isFull() && row->kind != TableItemKind::favoriteLocation) {
                const QString full = localizedString("ServerFull", "Full");
                // Seven pixels of padding on either side of the word. With the text area ending at
                // 195 and a word 20 wide, the badge is 34 wide and starts at 161, and the name
                // must end by 157.
                const int width = option.fontMetrics.horizontalAdvance(full) + 14;
                const QRectF badge(text.right() - width, cell.center().y() - 9, width, 18);
                const double radius = fullBadgeCornerRadius(badge.size());
                QPainterPath path;
                path.addRoundedRect(badge, radius, radius);
                painter->fillPath(path, ThemeColor::badge());
                painter->setPen(ThemeColor::badgeText());
                painter->drawText(badge, Qt::AlignCenter, full);
                painter->setPen(QColor(0x32, 0x32, 0x32));
                text.setRight(int(badge.left()) - 4);
            }
            std::optional<QString> subtitle;
            if (isCountryLocation(*row) && row->kind != TableItemKind::favoriteLocation) {
                // An item that claims to be a country but is not a CountryItem simply has no user
                // count; the service name alone then decides about the subtitle.
                const auto *country = dynamic_cast<const CountryItem *>(location);
                subtitle = locationSubtitle(country ? country->userCount() : std::nullopt,
                                            location->serviceName());
            }
            if (!subtitle) {
                painter->drawText(
                    text, Qt::AlignVCenter | Qt::AlignLeft,
                    option.fontMetrics.elidedText(location->name(), Qt::ElideRight, text.width()));
                break;
            }
            // The two lines as one block centred in the row by what they show (capitals to
            // baseline), the subtitle's capitals clear of the name's descenders.
            const QFont small = subtitleFont(option.font);
            const QFontMetricsF smallMetrics(small);
            const QFontMetricsF metrics(option.font);
            // With a name capital height of 10, descent 3 and subtitle capitals of 7, the
            // baselines are 3 + 3 + 7 = 13 apart and the block is 23 high. In a row of 41 the
            // name's baseline falls at 9 + 10 = 19 and the subtitle's at 32, leaving 9 above and
            // below.
            const qreal nameToSubtitle = metrics.descent() + subtitleGap + smallMetrics.capHeight();
            const qreal height = metrics.capHeight() + nameToSubtitle;
            const qreal nameBaseline =
                std::round(text.y() + (text.height() - height) / 2 + metrics.capHeight());
            painter->drawText(
                QPointF(text.x(), nameBaseline),
                option.fontMetrics.elidedText(location->name(), Qt::ElideRight, text.width()));
            painter->setFont(small);
            painter->setPen(QColor(0x80, 0x80, 0x80));
            // The subtitle is shortened with its own metrics, since option.fontMetrics measures
            // the larger font and would cut it too early.
            painter->drawText(
                QPointF(text.x(), std::round(nameBaseline + nameToSubtitle)),
                QFontMetrics(small).elidedText(*subtitle, Qt::ElideRight, text.width()));
            break;
        }
        case LocationColumn::load:
        case LocationColumn::distance:
            // Takes the text from the model, so a pinned location, which has neither load nor
            // distance, leaves the cell blank here too.
            painter->drawText(cell.adjusted(4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
                              index.data(Qt::DisplayRole).toString());
            break;
        case LocationColumn::favorite:
            if (const auto star = favoriteStarImage(*row)) {
                drawCentred(image(*star, iconSize, false), 1.0);
            }
            break;
        case LocationColumn::detail:
            if (showsDetail(*row)) {
                drawCentred(image(QStringLiteral("ic_chevron_right_black"), iconSize, false), 1.0);
            }
            break;
        case LocationColumn::remove:
            if (location->kind() != LocationType::smart) {
                drawCentred(image(QStringLiteral("ic_remove"), iconSize, false), 1.0);
            }
            break;
    }
    painter->restore();
}
