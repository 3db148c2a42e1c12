#pragma once

#include "app/core/settings/Hotspot.h"
#include "app/core/settings/Settings.h"

#include <QStringList>
#include <QWidget>
#include <vector>

class CellTableView;
class QComboBox;
class QLabel;
class QPushButton;
class UserDefaults;

// The texts and choices of the Wi-Fi rules tab, free of widgets.
namespace WifiRulesTexts {
// The rule's title as the tab shows it ("always ask").
QString actionTitle(WifiJoinAction action);
QString securityTitle(HotspotSecurity security);
// The rules a pop-up offers, in order; "connect once" is never offered.
std::vector<WifiJoinAction> offeredActions();
// The cells of one known network: name, security, rule title.
QStringList rowTexts(const Hotspot &hotspot);
// The header a column shows for the title it was given; other titles stay.
QString columnHeader(const QString &title);
}  // namespace WifiRulesTexts

// The Wi-Fi rules tab: the default rule for new encrypted and new open networks, and the
// known networks with their own rule, which the user changes per row or removes. It edits the
// stored rules only and reloads them whenever they change while it is shown.
class AdvancedWifiRulesViewController final : public QWidget {
    Q_OBJECT
public:
    // Both outlive the tab; `defaults` are the ones behind `settings`.
    AdvancedWifiRulesViewController(Settings &settings, UserDefaults &defaults,
                                    QWidget *parent = nullptr);
    ~AdvancedWifiRulesViewController() override;

    const std::vector<Hotspot> &knownHotspots() const { return m_knownHotspots; }
    QComboBox *secureWifiRulePopup() const { return m_secureWifiRulePopup; }
    QComboBox *openWifiRulePopup() const { return m_openWifiRulePopup; }
    CellTableView *wifiTableView() const { return m_wifiTableView; }
    QPushButton *removeNetworkButton() const { return m_removeNetworkButton; }
    // The rule pop-up of a row.
    QComboBox *actionPopup(int row) const;
    // What a text cell shows; empty for a cell without text.
    QString cellText(int row, int column) const;

    void refreshTable();
    void removeNetworkFromList();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupTexts();
    static void setupWifiOptions(QComboBox *popup, WifiJoinAction selectedAction);
    void storeDefault(QComboBox *popup, UserDefaultKeys key);
    void wifiActionChanged(QComboBox *popup);
    QWidget *makeTextCellView(const QString &identifier, const QString &text) const;
    QWidget *makePopupCellView(const QString &identifier, const Hotspot &hotspot);

    Settings &m_settings;
    UserDefaults &m_defaults;
    std::vector<Hotspot> m_knownHotspots;
    QLabel *m_connectionSettingsDescriptionLabel;
    QLabel *m_wifiActionDescriptonLabel;
    QLabel *m_secureWifiRuleLabel;
    QLabel *m_openWifiRuleLabel;
    QComboBox *m_secureWifiRulePopup;
    QComboBox *m_openWifiRulePopup;
    QLabel *m_knownWifiNetworksLabel;
    CellTableView *m_wifiTableView;
    QPushButton *m_removeNetworkButton;
    QLabel *m_removeNetworkLabel;
    QMetaObject::Connection m_preferenceConnection;
};
