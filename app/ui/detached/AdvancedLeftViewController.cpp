/*
 * Builds the detached window's sidebar as a two-level tree, sections holding entries, and turns
 * its selection into pane changes. Each entry's row stores its pane identifier under a custom item
 * role, and lookup, selection and click reports read it back from there. A selection change, by
 * click or by selectItem, goes to the delegate unless the quiet flag is up; a click goes to
 * analytics by a separate path. The cell delegate tells sections from entries by their depth alone
 * and draws both itself.
 */
#include "app/ui/detached/AdvancedLeftViewController.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/support/LocalizedString.h"
#include "app/models/AppActionsModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Images.h"
#include "app/ui/locations/LocationListModel.h"
#include "platform/log/Log.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

const Log advancedLeftViewControllerLog("AdvancedLeftViewController");
constexpr int identifierRole = Qt::UserRole + 1;
constexpr int iconNameRole = Qt::UserRole + 2;
// Where the sidebar's texts and icons start, from either edge of the window's side.
constexpr int sidebarInset = 16;
constexpr int sidebarIconSize = 18;
constexpr int sidebarEntryHeight = 30;
constexpr int sidebarSectionHeight = 28;
// The room between a section's last entry and the next section's title.
constexpr int sidebarSectionSpacing = 14;

// Every word capitalised, as a title reads.
QString capitalizedWords(const QString &text) {
    // Empty parts are kept by split and skipped in the loop, so double spaces survive the join.
    // Only first letters change: "Select server" becomes "Select Server".
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty()) word = QLocale().toUpper(word.left(1)) + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

// Paints the sidebar: section titles set in from the edges with room above each section
// after the first, and entries with their icon on the grey selection row.
class OutlineCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const int width = QStyledItemDelegate::sizeHint(option, index).width();
        if (!isSection(index)) return QSize(width, sidebarEntryHeight);
        // A top-level row number is the section number: the first section is 28 high, later ones
        // 28 + 14 = 42.
        return QSize(width, sidebarSectionHeight + (index.row() > 0 ? sidebarSectionSpacing : 0));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        painter->save();
        const QRect inner = option.rect.adjusted(sidebarInset, 0, -sidebarInset, 0);
        if (isSection(index)) {
            painter->setFont(sectionFont());
            painter->setPen(QColor(0x80, 0x80, 0x80));
            // The text hangs from the bottom edge, 6 pixels up, so the extra height of later
            // sections falls above their title.
            const QRect title = inner.adjusted(0, 0, 0, -6);
            painter->drawText(title, Qt::AlignLeft | Qt::AlignBottom,
                              painter->fontMetrics().elidedText(index.data().toString(),
                                                                Qt::ElideRight, title.width()));
            // This branch leaves early and needs its own restore to match the save above.
            painter->restore();
            return;
        }
        TableRowViewGreyHighlight::paintBackground(*painter, option, true);
        int textLeft = inner.left();
        const QString iconName = index.data(iconNameRole).toString();
        if (!iconName.isEmpty()) {
            // QRect's centre rounds down, hence the + 1: in a 30-high row starting at 0 the centre
            // is 14, the icon starts at 14 - 9 + 1 = 6 and ends at 23, with 6 pixels free above
            // and below.
            const QRect place(inner.left(), inner.center().y() - sidebarIconSize / 2 + 1,
                              sidebarIconSize, sidebarIconSize);
            painter->drawImage(place,
                               templateImage(iconName, painter->device()->devicePixelRatioF()));
            // right() is the icon's last pixel, not the one after it, so + 9 leaves a gap of 8
            // pixels.
            textLeft = place.right() + 9;
        }
        painter->setFont(option.font);
        painter->setPen(entryColor());
        const QRect text(textLeft, inner.top(), inner.right() - textLeft, inner.height());
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    static bool isSection(const QModelIndex &index) { return !index.parent().isValid(); }
    static QColor entryColor() { return QColor(0x32, 0x32, 0x32); }
    // The sidebar's icons are templates: their shape in the entries' colour, whatever colour
    // the artwork has (the favourites' star is drawn white for the popover).
    static QImage templateImage(const QString &name, qreal ratio) {
        QImage image =
            Images::pixmap(name, QSize(sidebarIconSize, sidebarIconSize), ratio).toImage();
        QPainter tint(&image);
        // SourceIn keeps the alpha already in the image and takes only the colour from the fill,
        // so soft edges stay soft.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(image.rect(), entryColor());
        tint.end();
        return image;
    }
    static QFont sectionFont() { return AppFonts::font(11, AppFonts::Weight::bold); }
};

}  // namespace

// The order here is the order on screen. serverList and referFriend have no entry, so selectItem
// finds nothing for them.
std::vector<OutlineSection> outlineSections() {
    return {
        {localizedString("AdvancedLeftViewControllerOutlineSelectServer", "Select server"),
         {{localizedString("AdvancedLeftViewControllerServerFavourites", "Favorites"),
           QStringLiteral("ic_favorite"), 0, ContextItemIdentifier::favorites},
          {localizedString("AdvancedLeftViewControllerServerAll", "All servers"),
           QStringLiteral("ic_earth"), 0, ContextItemIdentifier::countryList},
          {localizedString("AdvancedLeftViewControllerServerForDownload", "For downloading"),
           QStringLiteral("ic_cloud_download"), 0, ContextItemIdentifier::downloading},
          {localizedString("AdvancedLeftViewControllerServerForStreaming", "For streaming"),
           QStringLiteral("ic_streaming"), 0, ContextItemIdentifier::streaming}}},
        {localizedString("AdvancedLeftViewControllerOutlineProtection", "Protection"),
         {{localizedString("AdvancedLeftViewControllerConnectionFeatures", "Connection features"),
           QStringLiteral("ic_shield"), 0, ContextItemIdentifier::contentBlocker},
          {localizedString("AdvancedLeftViewControllerSmartRules", "Smart rules"),
           QStringLiteral("ic_smart_rules"), 0, ContextItemIdentifier::smartRules}}}};
}

// Items without a source of their own, and section titles, which carry no identifier, count as the
// general context item. The switch has no default, so a compiler can warn when an enumerator is
// added.
ListClickSource clickSource(std::optional<ContextItemIdentifier> item) {
    if (!item) return ListClickSource::advancedContextItem;
    switch (*item) {
        case ContextItemIdentifier::favorites:
            return ListClickSource::contextItemFavorites;
        case ContextItemIdentifier::countryList:
            return ListClickSource::contextItemAllServers;
        case ContextItemIdentifier::downloading:
            return ListClickSource::contextItemDownloading;
        case ContextItemIdentifier::streaming:
            return ListClickSource::contextItemStreaming;
        case ContextItemIdentifier::contentBlocker:
            return ListClickSource::contextItemConnectionFeatures;
        case ContextItemIdentifier::smartRules:
            return ListClickSource::contextItemSmartRules;
        case ContextItemIdentifier::serverList:
        case ContextItemIdentifier::referFriend:
            break;
    }
    return ListClickSource::advancedContextItem;
}

OutlineViewNoDisclosureIcon::OutlineViewNoDisclosureIcon(QWidget *parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    // Stops the user from folding a section; expandAll() still works from code.
    setItemsExpandable(false);
    // The cells set themselves in; an indentation would leave a strip the selection skips.
    setIndentation(0);
    setHeaderHidden(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // A view does not own its delegate; the parent passed here deletes it.
    setItemDelegate(new OutlineCellDelegate(this));
    TableRowViewGreyHighlight::applyTo(*this);
}

AdvancedLeftViewController::AdvancedLeftViewController(ScreenModels models, QWidget *parent)
    : QWidget(parent),
      m_models(models),
      m_outlineSections(outlineSections()),
      m_outlineView(new OutlineViewNoDisclosureIcon(this)),
      m_model(new QStandardItemModel(this)),
      m_referFriend(new QPushButton(this)) {
    advancedLeftViewControllerLog.trace();
    m_referFriend->setText(
        localizedString("AdvancedLeftViewControllerReferFriend", "Refer a friend"));
    // A hidden widget takes no room in the layout, so the tree has the full height while the
    // button is hidden.
    m_referFriend->hide();
    for (const OutlineSection &section : m_outlineSections) {
        auto *header = new QStandardItem(capitalizedWords(section.name));
        // Without ItemIsSelectable a title can't become the selection, but it is enabled, so
        // clicking it still emits clicked and reaches itemClickedAction.
        header->setFlags(Qt::ItemIsEnabled);
        for (const OutlineView &entry : section.items) {
            auto *row = new QStandardItem(entry.name);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row->setForeground(QColor(0x32, 0x32, 0x32));
            row->setData(entry.iconName, iconNameRole);
            // Stored as an int and left unset when there is no pane; readers test isValid() before
            // converting, as an unset value would read as 0.
            if (entry.identifier) row->setData(int(*entry.identifier), identifierRole);
            header->appendRow(row);
        }
        m_model->appendRow(header);
    }
    m_outlineView->setModel(m_model);
    m_outlineView->setAccessibleName(
        localizedString("AdvancedLeftViewControllerAccessibility", "Location lists"));
    m_outlineView->expandAll();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addWidget(m_outlineView, 1);
    layout->addWidget(m_referFriend);
    // clicked fires even on the entry already selected and feeds analytics; selectionChanged fires
    // only when the selection differs, also when code changes it, and feeds the delegate. The
    // selection model comes with setModel(), so the second connection has to follow that call.
    connect(m_outlineView, &QAbstractItemView::clicked, this,
            &AdvancedLeftViewController::itemClickedAction);
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AdvancedLeftViewController::outlineViewSelectionDidChange);
}

// The initial selection is not cleared after use, so every show selects it again. If that changes
// the selection, the delegate is told, as with a click.
void AdvancedLeftViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    advancedLeftViewControllerLog.trace();
    m_outlineView->expandAll();
    if (m_initialSelection) selectItem(*m_initialSelection);
}

// Looks through the sections for the row whose stored identifier matches and stops at the first.
// Without a match the present selection stays: serverList, for example, leaves the highlighted
// entry alone.
void AdvancedLeftViewController::selectItem(ContextItemIdentifier item) {
    advancedLeftViewControllerLog.trace();
    for (int section = 0; section < m_model->rowCount(); ++section) {
        const QStandardItem *header = m_model->item(section);
        for (int row = 0; row < header->rowCount(); ++row) {
            const QVariant identifier = header->child(row)->data(identifierRole);
            if (identifier.isValid() && identifier.toInt() == int(item)) {
                const QModelIndex index = header->child(row)->index();
                m_outlineView->setCurrentIndex(index);
                m_outlineView->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
                return;
            }
        }
    }
}

// Works because the selection signal is delivered directly, inside selectItem(), while the flag is
// still up. A queued connection would run after the flag drops and tell the delegate after all.
void AdvancedLeftViewController::selectItemQuietly(ContextItemIdentifier item) {
    m_quiet = true;
    selectItem(item);
    m_quiet = false;
}

// The tree has one column and at most one selected row, so the first index is the whole selection.
std::optional<ContextItemIdentifier> AdvancedLeftViewController::selectedItem() const {
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    const QVariant identifier = selected.first().data(identifierRole);
    if (!identifier.isValid()) return std::nullopt;
    return ContextItemIdentifier(identifier.toInt());
}

// Also runs when the selection becomes empty; then there is no pane to report and the delegate
// hears nothing.
void AdvancedLeftViewController::outlineViewSelectionDidChange() {
    advancedLeftViewControllerLog.trace();
    const std::optional<ContextItemIdentifier> item = selectedItem();
    if (!item || m_quiet) return;
    advancedLeftViewControllerLog.debug(QStringLiteral("selection change notification"));
    if (m_contextSelectionDelegate) m_contextSelectionDelegate->didChangeContext(*item);
}

void AdvancedLeftViewController::itemClickedAction(const QModelIndex &index) {
    advancedLeftViewControllerLog.trace();
    const QVariant identifier = index.data(identifierRole);
    if (!m_models.actions) return;
    m_models.actions->analytics().sendObjectClicked(
        clickSource(identifier.isValid() ? std::optional(ContextItemIdentifier(identifier.toInt()))
                                         : std::nullopt));
}
