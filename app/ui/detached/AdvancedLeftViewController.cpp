#include "app/ui/detached/AdvancedLeftViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/Images.h"
#include "app/ui/detached/LocationListHost.h"
#include "platform/log/Log.h"

#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

const Log logger("AdvancedLeftViewController");
constexpr int identifierRole = Qt::UserRole + 1;

// Every word capitalised, as a title reads.
QString capitalizedWords(const QString &text) {
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        if (!word.isEmpty()) word = QLocale().toUpper(word.left(1)) + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

std::vector<OutlineSection> outlineSections() {
    return {
        {localizedString("AdvancedLeftViewControllerOutlineSelectServer", "Select server"),
         {{localizedString("AdvancedLeftViewControllerServerFavourites", "Favorites"),
           QStringLiteral("ic_favorite_mac_big"), 0, ContextItemIdentifier::favorites},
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
    setItemsExpandable(false);
    setIndentation(8);
    setHeaderHidden(true);
}

AdvancedLeftViewController::AdvancedLeftViewController(QWidget *parent)
    : QWidget(parent),
      m_outlineSections(outlineSections()),
      m_outlineView(new OutlineViewNoDisclosureIcon(this)),
      m_model(new QStandardItemModel(this)),
      m_referFriend(new QPushButton(this)) {
    logger.trace();
    m_referFriend->setText(
        localizedString("AdvancedLeftViewControllerReferFriend", "Refer a friend"));
    m_referFriend->hide();
    for (const OutlineSection &section : m_outlineSections) {
        auto *header = new QStandardItem(capitalizedWords(section.name));
        header->setFlags(Qt::ItemIsEnabled);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        for (const OutlineView &entry : section.items) {
            auto *row = new QStandardItem(entry.name);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            row->setForeground(QColor(0x32, 0x32, 0x32));
            if (!entry.iconName.isEmpty()) row->setIcon(Images::icon(entry.iconName));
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
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outlineView, 1);
    layout->addWidget(m_referFriend);
    connect(m_outlineView, &QAbstractItemView::clicked, this,
            &AdvancedLeftViewController::itemClickedAction);
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AdvancedLeftViewController::outlineViewSelectionDidChange);
}

void AdvancedLeftViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    logger.trace();
    m_outlineView->expandAll();
    if (m_initialSelection) selectItem(*m_initialSelection);
}

void AdvancedLeftViewController::selectItem(ContextItemIdentifier item) {
    logger.trace();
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

std::optional<ContextItemIdentifier> AdvancedLeftViewController::selectedItem() const {
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return std::nullopt;
    const QVariant identifier = selected.first().data(identifierRole);
    if (!identifier.isValid()) return std::nullopt;
    return ContextItemIdentifier(identifier.toInt());
}

void AdvancedLeftViewController::outlineViewSelectionDidChange() {
    logger.trace();
    const std::optional<ContextItemIdentifier> item = selectedItem();
    if (!item) return;
    logger.debug(QStringLiteral("selection change notification"));
    if (m_contextSelectionDelegate) m_contextSelectionDelegate->didChangeContext(*item);
}

void AdvancedLeftViewController::itemClickedAction(const QModelIndex &index) {
    logger.trace();
    const QVariant identifier = index.data(identifierRole);
    LocationListHost::shared().sendObjectClicked(
        clickSource(identifier.isValid() ? std::optional(ContextItemIdentifier(identifier.toInt()))
                                         : std::nullopt));
}
