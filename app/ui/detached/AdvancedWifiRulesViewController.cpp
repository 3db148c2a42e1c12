/*
 * Edits the rules for joining Wi-Fi: two pop-ups set the action for new networks, and a table
 * lists the known ones with an action each. A table row number is the index into m_knownHotspots,
 * so both are rebuilt together in refreshTable(). Table edits write the whole list back through
 * the settings, while the two default actions go straight to the user defaults. An observer
 * reloads the table when the stored list changes, but only while the pane is shown.
 */
#include "app/ui/detached/AdvancedWifiRulesViewController.h"

#include "app/core/support/LocalizedString.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

static const Log logger("AdvancedWifiRulesViewController");

namespace WifiRulesTexts {

// The empty text at the end is for a value that matches no case.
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
    return {};
}

// Any value other than encrypted reads as open.
QString securityTitle(HotspotSecurity security) {
    return security == HotspotSecurity::encrypted
               ? localizedString("HotspotSecurityEncrypted", "encrypted")
               : localizedString("HotspotSecurityNone", "open");
}

// This order is the pop-ups' order. connectOnce is left out: it has a title but can't be picked
// here.
std::vector<WifiJoinAction> offeredActions() {
    return {WifiJoinAction::ask, WifiJoinAction::ignore, WifiJoinAction::connect,
            WifiJoinAction::disconnect};
}

// Same order as the table's columns. refreshTable() uses the first two texts; the action column
// holds a pop-up instead.
QStringList rowTexts(const Hotspot &hotspot) {
    return {hotspot.ssid, securityTitle(hotspot.security), actionTitle(hotspot.action)};
}

// The comparison is exact, case included: "security" is translated, while "Security" is returned
// as it came.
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
      m_wifiTableView(new QTableWidget(0, 3, this)),
      m_removeNetworkButton(new QPushButton(this)),
      m_removeNetworkLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("AdvancedWifiRulesViewController"));
    m_connectionSettingsDescriptionLabel->setWordWrap(true);
    m_wifiActionDescriptonLabel->setWordWrap(true);
    // Texts come first: the accessible names below are copied from the labels, not bound to them.
    setupTexts();
    setupWifiOptions(m_secureWifiRulePopup, settings.wifiJoinSecureAction());
    setupWifiOptions(m_openWifiRulePopup, settings.wifiJoinOpenAction());
    m_secureWifiRuleLabel->setBuddy(m_secureWifiRulePopup);
    m_openWifiRuleLabel->setBuddy(m_openWifiRulePopup);
    m_secureWifiRulePopup->setAccessibleName(m_secureWifiRuleLabel->text());
    m_openWifiRulePopup->setAccessibleName(m_openWifiRuleLabel->text());
    // activated fires only for a user's choice, so filling a pop-up or setting its index from code
    // writes nothing back.
    connect(m_secureWifiRulePopup, &QComboBox::activated, this,
            [this] { storeDefault(m_secureWifiRulePopup, "wifiJoinSecureAction"); });
    connect(m_openWifiRulePopup, &QComboBox::activated, this,
            [this] { storeDefault(m_openWifiRulePopup, "wifiJoinOpenAction"); });

    QStringList headers;
    for (const char *title : {"Network name", "security", "action"})
        headers << WifiRulesTexts::columnHeader(QString::fromLatin1(title));
    // The labels must be set before refreshTable(), which reads the third one for the pop-ups'
    // accessible names.
    m_wifiTableView->setHorizontalHeaderLabels(headers);
    m_wifiTableView->setAccessibleName(m_knownWifiNetworksLabel->text());
    m_wifiTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_wifiTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_wifiTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_wifiTableView->verticalHeader()->hide();
    m_wifiTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_wifiTableView->setColumnWidth(1, 110);
    // Wide enough for the longest rule title in its pop-up.
    m_wifiTableView->setColumnWidth(2, 180);
    m_knownWifiNetworksLabel->setBuddy(m_wifiTableView);
    // The button follows the selection, so it is disabled again when nothing is selected.
    connect(m_wifiTableView, &QTableWidget::itemSelectionChanged, this, [this] {
        m_removeNetworkButton->setEnabled(
            !m_wifiTableView->selectionModel()->selectedRows().isEmpty());
    });

    m_removeNetworkButton->setText(
        localizedString("AdvancedWifiRulesViewControllerRemove", "Remove"));
    m_removeNetworkButton->setAccessibleName(
        localizedString("AdvancedWifiRulesViewControllerRemoveNetwork", "Remove network"));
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
    // Each call places its second widget after its first, so the chain has to be built in this
    // order.
    setTabOrder(m_secureWifiRulePopup, m_openWifiRulePopup);
    setTabOrder(m_openWifiRulePopup, m_wifiTableView);
    setTabOrder(m_wifiTableView, m_removeNetworkButton);

    refreshTable();
}

// The observer captures this. A pane destroyed while shown can't count on its hideEvent, so the
// registration is dropped before the object goes.
AdvancedWifiRulesViewController::~AdvancedWifiRulesViewController() {
    if (m_hasObservers) m_settings.removeObserver(m_observers);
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
    // The placeholder is filled in after translation, so each language can put the name where its
    // grammar needs it.
    m_connectionSettingsDescriptionLabel->setText(
        localizedString("AdvancedWifiRulesViewControllerSettingDescription",
                        "Set %@ to secure the connections you want, when you want it. Customize "
                        "your protection according to your specific needs.")
            .replace(QLatin1String("%@"), QLatin1String("Quorlin")));
}

void AdvancedWifiRulesViewController::setupWifiOptions(QComboBox *popup,
                                                       WifiJoinAction selectedAction) {
    popup->clear();
    // Adding the first item to an empty combo box selects it, so the index has to be set at the
    // end, to -1 when no choice should show.
    int selected = -1;
    for (const WifiJoinAction action : WifiRulesTexts::offeredActions()) {
        // count() before addItem() is the index the item is about to get: for connect, with ask
        // and ignore already in, it is 2.
        if (action == selectedAction) selected = popup->count();
        // The raw value travels with the item, so readers depend on neither its position nor its
        // translated title.
        popup->addItem(WifiRulesTexts::actionTitle(action),
                       QVariant::fromValue(static_cast<qint64>(rawValue(action))));
    }
    // A rule that is not offered ("connect once") selects nothing.
    popup->setCurrentIndex(selected);
}

void AdvancedWifiRulesViewController::storeDefault(QComboBox *popup, const char *key) {
    const QVariant raw = popup->currentData();
    // A pop-up with no choice gives an invalid QVariant, and the stored action stays untouched.
    if (!raw.isValid()) return;
    m_defaults.set(raw, QString::fromLatin1(key));
}

QComboBox *AdvancedWifiRulesViewController::actionPopup(int row) const {
    return qobject_cast<QComboBox *>(m_wifiTableView->cellWidget(row, 2));
}

void AdvancedWifiRulesViewController::refreshTable() {
    m_knownHotspots = m_settings.wifiKnownHotspots();
    // clearContents() drops the cells and the selection but keeps the header labels, which are
    // read below.
    m_wifiTableView->clearContents();
    m_wifiTableView->setRowCount(static_cast<int>(m_knownHotspots.size()));
    for (int row = 0; row < static_cast<int>(m_knownHotspots.size()); ++row) {
        const QStringList texts = WifiRulesTexts::rowTexts(m_knownHotspots[row]);
        // setItem() and setCellWidget() hand ownership to the table, so nothing here deletes the
        // items or pop-ups.
        m_wifiTableView->setItem(row, 0, new QTableWidgetItem(texts[0]));
        m_wifiTableView->setItem(row, 1, new QTableWidgetItem(texts[1]));
        auto *popup = new QComboBox;
        setupWifiOptions(popup, m_knownHotspots[row].action);
        popup->setAccessibleName(texts[0] + QLatin1Char(' ') +
                                 m_wifiTableView->horizontalHeaderItem(2)->text());
        // The pop-up is captured instead of its row, and wifiActionChanged() looks the row up when
        // the choice is made.
        connect(popup, &QComboBox::activated, this, [this, popup] { wifiActionChanged(popup); });
        m_wifiTableView->setCellWidget(row, 2, popup);
    }
}

void AdvancedWifiRulesViewController::removeNetworkFromList() {
    const int row = m_wifiTableView->currentRow();
    // The current row can outlive the selection, so both are checked; otherwise a network that is
    // not highlighted could be removed.
    if (row < 0 || row >= static_cast<int>(m_knownHotspots.size())) return;
    if (m_wifiTableView->selectionModel()->selectedRows().isEmpty()) return;
    // The removal is made on a copy, and m_knownHotspots is replaced when refreshTable() reads the
    // settings again. With three networks and row 1 chosen, entries 0 and 2 remain.
    std::vector<Hotspot> remaining = m_knownHotspots;
    remaining.erase(remaining.begin() + row);
    m_settings.setWifiKnownHotspots(remaining);
    refreshTable();
}

// Finds the pop-up's row by comparing cell widgets, changes that entry alone and stores the whole
// list. A pop-up no longer in the table leaves row at -1 and changes nothing.
void AdvancedWifiRulesViewController::wifiActionChanged(QComboBox *popup) {
    const QVariant raw = popup->currentData();
    if (!raw.isValid()) return;
    const std::optional<WifiJoinAction> action = wifiJoinActionFromRawValue(raw.toLongLong());
    if (!action) return;
    int row = -1;
    for (int candidate = 0; candidate < m_wifiTableView->rowCount(); ++candidate) {
        if (m_wifiTableView->cellWidget(candidate, 2) == popup) row = candidate;
    }
    if (row < 0 || row >= static_cast<int>(m_knownHotspots.size())) return;
    m_knownHotspots[row].action = *action;
    m_settings.setWifiKnownHotspots(m_knownHotspots);
}

void AdvancedWifiRulesViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A second registration would overwrite the handle of the first, which could then not be
    // removed.
    if (m_hasObservers) return;
    // The table is rebuilt on a later turn: the change may come from one of its own pop-ups.
    m_observers = m_settings.addObserver(
        [this](UserDefaultKeys) {
            // With this as the context object, a queued call is dropped if the pane is destroyed
            // first.
            QMetaObject::invokeMethod(
                this, [this] { refreshTable(); }, Qt::QueuedConnection);
        },
        {UserDefaultKeys::wifiKnownHotspots});
    m_hasObservers = true;
    // Changes made while the pane was hidden were not observed, so the list is read afresh here.
    refreshTable();
}

// Clearing the flag lets the next show register again and keeps the destructor from removing the
// same observer twice.
void AdvancedWifiRulesViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    if (!m_hasObservers) return;
    m_settings.removeObserver(m_observers);
    m_observers.clear();
    m_hasObservers = false;
}
