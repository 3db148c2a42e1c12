/*
 * Builds the tab that edits the default rules for new networks and the rule of each known network.
 * The known networks are held as a local copy in m_knownHotspots, and a table row is an index into
 * that vector, so the two have to change together. Edits to that list go back whole through
 * Settings, while the two default rules are written straight to UserDefaults. refreshTable rereads
 * the list and rebuilds the rows; it runs at construction, on showing, after a removal and, while
 * the tab is shown, after the stored list changes.
 */
#include "app/ui/rules/AdvancedWifiRulesViewController.h"

#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/GenericPopoverButton.h"
#include "app/ui/controls/TableRowViewGreyHighlight.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

static const Log advancedWifiRulesViewControllerLog("AdvancedWifiRulesViewController");

namespace {

// These identifiers tie together the column definitions, the registered cell views and the
// comparisons in the data source. A column whose identifier matches none of those comparisons gets
// no cell.
const QString networkNameColumn = QStringLiteral("WifiColumnNetworkName");
const QString securityColumn = QStringLiteral("WifiColumnSecurity");
const QString actionColumn = QStringLiteral("WifiColumnAction");

}  // namespace

namespace WifiRulesTexts {

// "connect once" has a title although no pop-up offers it, because rowTexts can be given a network
// that carries that rule.
QString actionTitle(WifiJoinAction action) {
    switch (action) {
        case WifiJoinAction::ask:
            return localizedString("WifiJoinActionAsk", "always ask");
        case WifiJoinAction::ignore:
            return localizedString("WifiJoinActionIgnore", "ignore");
        case WifiJoinAction::connect:
            return localizedString("WifiJoinActionConnect", "always connect");
        case WifiJoinAction::disconnect:
            return localizedString("WifiJoinActionDisconnect", "always disconnect");
        case WifiJoinAction::connectOnce:
            return localizedString("WifiJoinActionConnectOnce", "connect once");
    }
    // Reached only by a value outside the enum, which gives an empty title. The switch has no
    // default, so a compiler can warn when a new rule lacks a case.
    return {};
}

// Any value other than encrypted reads as "open".
QString securityTitle(HotspotSecurity security) {
    return security == HotspotSecurity::encrypted
               ? localizedString("HotspotSecurityEncrypted", "encrypted")
               : localizedString("HotspotSecurityNone", "open");
}

// The order here is purely visual: each pop-up item carries its rule's raw value, so reordering
// the list does not change what gets stored.
std::vector<WifiJoinAction> offeredActions() {
    return {WifiJoinAction::ask, WifiJoinAction::ignore, WifiJoinAction::connect,
            WifiJoinAction::disconnect};
}

// The data source picks these texts by position, 0 for the name and 1 for the security, so the
// order must stay in step with it.
QStringList rowTexts(const Hotspot &hotspot) {
    return {hotspot.ssid, securityTitle(hotspot.security), actionTitle(hotspot.action)};
}

// The match is exact and case-sensitive: "security" becomes the localized "Security", while
// "Security" would come back unchanged and untranslated.
QString columnHeader(const QString &title) {
    if (title == QLatin1String("Network name"))
        return localizedString("AdvancedWifiRulesViewControllerLocalizedNameName", "Network name");
    if (title == QLatin1String("security"))
        return localizedString("AdvancedWifiRulesViewControllerLocalizedNameSecurity", "Security");
    if (title == QLatin1String("action"))
        return localizedString("AdvancedWifiRulesViewControllerLocalizedNameAction", "Action");
    return title;
}

}  // namespace WifiRulesTexts

AdvancedWifiRulesViewController::AdvancedWifiRulesViewController(Settings &settings,
                                                                 UserDefaults &defaults,
                                                                 QWidget *parent)
    : QWidget(parent),
      m_settings(settings),
      m_defaults(defaults),
      m_knownHotspots(settings.wifiKnownHotspots()),
      m_connectionSettingsDescriptionLabel(new QLabel(this)),
      m_wifiActionDescriptonLabel(new QLabel(this)),
      m_secureWifiRuleLabel(new QLabel(this)),
      m_openWifiRuleLabel(new QLabel(this)),
      m_secureWifiRulePopup(new QComboBox(this)),
      m_openWifiRulePopup(new QComboBox(this)),
      m_knownWifiNetworksLabel(new QLabel(this)),
      m_wifiTableView(new CellTableView(this)),
      m_removeNetworkButton(new QPushButton(this)),
      m_removeNetworkLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("AdvancedWifiRulesViewController"));
    m_connectionSettingsDescriptionLabel->setWordWrap(true);
    m_wifiActionDescriptonLabel->setWordWrap(true);
    // The label texts must be set before the accessible names below are copied from them;
    // otherwise those names would be empty.
    setupTexts();
    setupWifiOptions(m_secureWifiRulePopup, settings.wifiJoinSecureAction());
    setupWifiOptions(m_openWifiRulePopup, settings.wifiJoinOpenAction());
    m_secureWifiRuleLabel->setBuddy(m_secureWifiRulePopup);
    m_openWifiRuleLabel->setBuddy(m_openWifiRulePopup);
    m_secureWifiRulePopup->setAccessibleName(m_secureWifiRuleLabel->text());
    m_openWifiRulePopup->setAccessibleName(m_openWifiRuleLabel->text());
    // activated fires when the user picks an item, not when code sets the index, so filling a
    // pop-up does not write its rule back to the defaults.
    connect(m_secureWifiRulePopup, &QComboBox::activated, this,
            [this] { storeDefault(m_secureWifiRulePopup, UserDefaultKeys::wifiJoinSecureAction); });
    connect(m_openWifiRulePopup, &QComboBox::activated, this,
            [this] { storeDefault(m_openWifiRulePopup, UserDefaultKeys::wifiJoinOpenAction); });

    // The window's one selection look: the grey row of the lists and the sidebar.
    TableRowViewGreyHighlight::applyTo(*m_wifiTableView);
    // The order fixes the column numbers used below: 0 is the name, which stretches, 1 the
    // security and 2 the action.
    m_wifiTableView->setColumns(
        {{networkNameColumn, WifiRulesTexts::columnHeader(QStringLiteral("Network name"))},
         {securityColumn, WifiRulesTexts::columnHeader(QStringLiteral("security"))},
         {actionColumn, WifiRulesTexts::columnHeader(QStringLiteral("action"))}});
    // The registered kind must match the cast in the method that fills the cell: makeTextCellView
    // expects a TableCellView and makePopupCellView a GenericPopoverButton. With another kind they
    // delete the view and return null.
    for (const QString &identifier : {networkNameColumn, securityColumn}) {
        m_wifiTableView->registerCellView(identifier, [] { return new TableCellView; });
    }
    m_wifiTableView->registerCellView(actionColumn, [] { return new GenericPopoverButton; });
    // Both callbacks read m_knownHotspots at the moment they are called. The row is used as an
    // index directly, so it has to be below the count that the first callback gives.
    m_wifiTableView->setDataSource({[this] { return int(m_knownHotspots.size()); },
                                    [this](const QString &column, int row) -> QWidget * {
                                        const Hotspot &hotspot = m_knownHotspots[std::size_t(row)];
                                        const QStringList texts = WifiRulesTexts::rowTexts(hotspot);
                                        if (column == networkNameColumn)
                                            return makeTextCellView(column, texts[0]);
                                        if (column == securityColumn)
                                            return makeTextCellView(column, texts[1]);
                                        if (column == actionColumn)
                                            return makePopupCellView(column, hotspot);
                                        return nullptr;
                                    },
                                    nullptr});
    m_wifiTableView->setAccessibleName(m_knownWifiNetworksLabel->text());
    m_wifiTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_wifiTableView->setColumnWidth(1, 110);
    // Wide enough for the longest rule title in its pop-up.
    m_wifiTableView->setColumnWidth(2, 180);
    m_wifiTableView->verticalHeader()->setDefaultSectionSize(30);
    m_knownWifiNetworksLabel->setBuddy(m_wifiTableView);
    // This listens to the selection model the table has now. Giving the view another model later
    // would also give it another selection model, and the button would stop following the
    // selection.
    connect(m_wifiTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] {
                // selectedRows counts a row only when all its columns are selected, and
                // removeNetworkFromList uses the same test.
                m_removeNetworkButton->setEnabled(
                    !m_wifiTableView->selectionModel()->selectedRows().isEmpty());
            });

    m_removeNetworkButton->setText(
        localizedString("AdvancedWifiRulesViewControllerRemove", "Remove"));
    m_removeNetworkButton->setAccessibleName(
        localizedString("AdvancedWifiRulesViewControllerRemoveNetwork", "Remove network"));
    // Nothing is selected yet and no selection change has been reported, so the initial state has
    // to be set by hand.
    m_removeNetworkButton->setEnabled(false);
    connect(m_removeNetworkButton, &QPushButton::clicked, this,
            &AdvancedWifiRulesViewController::removeNetworkFromList);

    auto *defaultsForm = new QFormLayout;
    defaultsForm->addRow(m_secureWifiRuleLabel, m_secureWifiRulePopup);
    defaultsForm->addRow(m_openWifiRuleLabel, m_openWifiRulePopup);
    auto *removeRow = new QHBoxLayout;
    removeRow->addWidget(m_removeNetworkButton);
    removeRow->addWidget(m_removeNetworkLabel, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_connectionSettingsDescriptionLabel);
    layout->addWidget(m_wifiActionDescriptonLabel);
    layout->addLayout(defaultsForm);
    layout->addWidget(m_knownWifiNetworksLabel);
    layout->addWidget(m_wifiTableView, 1);
    layout->addLayout(removeRow);
    // Each call links one pair, so the three together give the chain from the secure rule to the
    // open rule, the table and the button.
    setTabOrder(m_secureWifiRulePopup, m_openWifiRulePopup);
    setTabOrder(m_openWifiRulePopup, m_wifiTableView);
    setTabOrder(m_wifiTableView, m_removeNetworkButton);

    // Comes last because filling the rows needs the columns, the registered cell views and the
    // data source.
    refreshTable();
}

// Settings outlives the tab, so the link is cut here while the members its handler uses still
// exist. If the tab was never shown the handle is empty and the call does nothing.
AdvancedWifiRulesViewController::~AdvancedWifiRulesViewController() {
    disconnect(m_preferenceConnection);
}

void AdvancedWifiRulesViewController::setupTexts() {
    m_wifiActionDescriptonLabel->setText(
        localizedString("AdvancedWifiRulesViewControllerWifiActionDescription",
                        "This action will be performed when connecting to a new Wi-Fi. "));
    m_secureWifiRuleLabel->setText(
        localizedString("AdvancedWifiRulesViewControllerSecureWifiRule", "new encrypted Wi-Fi:"));
    m_openWifiRuleLabel->setText(
        localizedString("AdvancedWifiRulesViewControllerOpenWifiRule", "new open Wi-Fi:"));
    m_knownWifiNetworksLabel->setText(localizedString(
        "AdvancedWifiRulesViewControllerKnownWifiNetworks", "Known WiFi networks:"));
    m_removeNetworkLabel->setText(localizedString(
        "AdvancedWifiRulesViewControllerRemoveNetworkLabel", "Select a network to remove"));
    // The placeholder is replaced after the lookup, so a translation can put the product name
    // anywhere in the sentence but has to keep "%@" for it to appear.
    m_connectionSettingsDescriptionLabel->setText(
        localizedString("AdvancedWifiRulesViewControllerSettingDescription",
                        "Set %@ to secure the connections you want, when you want it. Customize "
                        "your protection according to your specific needs.")
            .replace(QLatin1String("%@"), QLatin1String("Quorlin")));
}

// Refills the pop-up from scratch and stores each rule's raw value as item data, which
// storeDefault and wifiActionChanged read back. The index is noted before the item is added: for
// "ignore", count() is 1 when its turn comes, so item 1 is selected.
void AdvancedWifiRulesViewController::setupWifiOptions(QComboBox *popup,
                                                       WifiJoinAction selectedAction) {
    popup->clear();
    // Adding the first item to an empty combo box makes it current. Without setting the index at
    // the end, a rule that is not offered would therefore show as "always ask".
    int selected = -1;
    for (const WifiJoinAction action : WifiRulesTexts::offeredActions()) {
        if (action == selectedAction) selected = popup->count();
        popup->addItem(WifiRulesTexts::actionTitle(action),
                       QVariant::fromValue(static_cast<qint64>(rawValue(action))));
    }
    // A rule that is not offered ("connect once") selects nothing.
    popup->setCurrentIndex(selected);
}

// Stores the raw value under the key's own raw value, in the form setupWifiOptions put into the
// item.
void AdvancedWifiRulesViewController::storeDefault(QComboBox *popup, UserDefaultKeys key) {
    const QVariant raw = popup->currentData();
    // With no current item, as for a rule that is not offered, the data is invalid and the stored
    // rule is left as it is.
    if (!raw.isValid()) return;
    m_defaults.set(raw, rawValue(key));
}

// The column is looked up by identifier rather than by number. A missing view or one of another
// kind gives null, because qobject_cast answers null for both.
QComboBox *AdvancedWifiRulesViewController::actionPopup(int row) const {
    const auto *cell = qobject_cast<GenericPopoverButton *>(
        m_wifiTableView->viewAt(row, m_wifiTableView->columnWithIdentifier(actionColumn)));
    return cell ? cell->popoverButton() : nullptr;
}

QString AdvancedWifiRulesViewController::cellText(int row, int column) const {
    const auto *cell = qobject_cast<TableCellView *>(m_wifiTableView->viewAt(row, column));
    return cell && cell->textField() ? cell->textField()->text() : QString();
}

// Takes a new view from the table and hands it to the caller. On failure the view has not been
// passed on, so it is deleted here; deleting null is harmless.
QWidget *AdvancedWifiRulesViewController::makeTextCellView(const QString &identifier,
                                                           const QString &text) const {
    QWidget *view = m_wifiTableView->makeView(identifier);
    auto *cell = qobject_cast<TableCellView *>(view);
    if (!cell) {
        delete view;
        return nullptr;
    }
    if (cell->textField()) cell->textField()->setText(text);
    return cell;
}

QWidget *AdvancedWifiRulesViewController::makePopupCellView(const QString &identifier,
                                                            const Hotspot &hotspot) {
    QWidget *view = m_wifiTableView->makeView(identifier);
    auto *cell = qobject_cast<GenericPopoverButton *>(view);
    // A cell without its combo box could not show or change a rule, so it is dropped like one of
    // the wrong kind.
    if (!cell || !cell->popoverButton()) {
        delete view;
        return nullptr;
    }
    QComboBox *popup = cell->popoverButton();
    setupWifiOptions(popup, hotspot.action);
    // Every row has the same kind of pop-up, so the network name is put in front to tell them
    // apart for a screen reader: "Cafe" gives "Cafe Action" in English.
    popup->setAccessibleName(hotspot.ssid + QLatin1Char(' ') +
                             WifiRulesTexts::columnHeader(QStringLiteral("action")));
    // The handler keeps the pop-up and not a row number, since rows move up when a network is
    // removed. The link ends when either the pop-up or the tab is destroyed.
    connect(popup, &QComboBox::activated, this, [this, popup] { wifiActionChanged(popup); });
    return cell;
}

// Replaces the local copy, so a change to m_knownHotspots that was not handed to Settings first is
// lost.
void AdvancedWifiRulesViewController::refreshTable() {
    // Must precede the reload, which builds the cells from this vector.
    m_knownHotspots = m_settings.wifiKnownHotspots();
    m_wifiTableView->reloadData();
}

// Removes the first selected row. With three networks and row 1 selected, entries 0 and 2 are
// stored.
void AdvancedWifiRulesViewController::removeNetworkFromList() {
    const QModelIndexList selected = m_wifiTableView->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    // Erasing at or past the end is undefined, so a row without a matching entry is ignored.
    if (row < 0 || row >= static_cast<int>(m_knownHotspots.size())) return;
    // The erase works on a copy; m_knownHotspots keeps matching the visible rows until
    // refreshTable replaces both.
    std::vector<Hotspot> remaining = m_knownHotspots;
    remaining.erase(remaining.begin() + row);
    m_settings.setWifiKnownHotspots(remaining);
    refreshTable();
}

// Changes one entry and stores the whole list. It does not rebuild the table itself, because the
// pop-up passed in is still delivering its signal and a rebuild could destroy it.
void AdvancedWifiRulesViewController::wifiActionChanged(QComboBox *popup) {
    const QVariant raw = popup->currentData();
    if (!raw.isValid()) return;
    const std::optional<WifiJoinAction> action = wifiJoinActionFromRawValue(raw.toLongLong());
    // A raw value that maps to no rule is dropped before anything is changed.
    if (!action) return;
    // The row is looked up at the time of the choice, from the combo box inside the cell.
    const int row = m_wifiTableView->rowForView(popup);
    if (row < 0 || row >= static_cast<int>(m_knownHotspots.size())) return;
    m_knownHotspots[row].action = *action;
    m_settings.setWifiKnownHotspots(m_knownHotspots);
}

void AdvancedWifiRulesViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A second show event without a hide in between must not connect twice, or each change would
    // rebuild the table twice. The reload is skipped too, as the live connection already reports
    // changes.
    if (m_preferenceConnection) return;
    // The table is rebuilt on a later turn: the change may come from one of its own pop-ups.
    m_preferenceConnection =
        connect(&m_settings, &Settings::preferenceChanged, this, [this](UserDefaultKeys key) {
            if (key != UserDefaultKeys::wifiKnownHotspots) return;
            // The tab is the context object, so a queued call is discarded if the tab is destroyed
            // before it runs.
            QMetaObject::invokeMethod(
                this, [this] { refreshTable(); }, Qt::QueuedConnection);
        });
    // Changes made while the tab was hidden were not heard, so the list is read again.
    refreshTable();
}

void AdvancedWifiRulesViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    disconnect(m_preferenceConnection);
    // showEvent connects again only when this handle is empty.
    m_preferenceConnection = {};
}
