#pragma once

#include "api/model/Feature.h"
#include "app/ui/controls/TableItem.h"
#include "app/ui/settings/CustomTableViewController.h"

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class MarrowvaneApi;
class QLabel;
class Settings;

// The decisions of the connection features page, free of widgets.
namespace FeaturesPage {

// A row of the page: the feature's id and whether its switch is on.
struct FeatureRow {
    qint64 id = 0;
    bool isOn = false;
    bool operator==(const FeatureRow &) const = default;
};

// The features the page knows by name, in no order: id, title, description.
std::vector<std::shared_ptr<FeatureTableItem>> relevantFeatures();
// One row per visible plan feature the page knows, in the plan's order, on when chosen.
std::vector<FeatureRow> featureRows(const std::vector<Feature> &planFeatures,
                                    const std::set<qint64> &activeFeatures,
                                    const std::set<qint64> &knownIds);
// The stored choice after one switch: only that feature comes or goes, so the choices of
// features the page doesn't show (another plan's, hidden ones) are kept.
std::set<qint64> activeFeaturesAfterSwitch(std::set<qint64> stored, qint64 id, bool isOn);
// The width a description wraps in, for the width of the data column.
int descriptionWidth(int dataColumnWidth);
// A feature row's height for its measured description; 35 without a data column.
int featureRowHeight(std::optional<int> measuredDescriptionHeight);

}  // namespace FeaturesPage

// The connection features page: the protection features of the user's plan, each with its
// switch, which stores the user's choice for the next connection.
class FeaturesSettingsViewController final : public CustomTableViewController,
                                             public TableItemButtonDelegate {
    Q_OBJECT
public:
    // The service facade as it is now; null before the launch made it.
    using ApiProvider = std::function<MarrowvaneApi *()>;

    FeaturesSettingsViewController(Settings &settings, ApiProvider api, QWidget *parent = nullptr);

    QLabel *connectionFeaturesDescriptionLabel() const {
        return m_connectionFeaturesDescriptionLabel;
    }
    // Stands in the list's place while nobody is signed in.
    QLabel *signedOutLabel() const { return m_signedOutLabel; }
    const std::map<qint64, std::shared_ptr<FeatureTableItem>> &relevantFeatures() const {
        return m_relevantFeatures;
    }

    void refreshItems();
    int heightOfRow(int row) const override;
    void buttonAction(QObject *sender) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Settings &m_settings;
    ApiProvider m_api;
    QLabel *m_connectionFeaturesDescriptionLabel;
    QLabel *m_signedOutLabel;
    std::map<qint64, std::shared_ptr<FeatureTableItem>> m_relevantFeatures;
};

// The connection features page for its name ("ContentBlockerSettingsViewController") over the
// shared settings and the program's service; null for any other name.
QWidget *makeFeaturesPane(const QString &identifier,
                          FeaturesSettingsViewController::ApiProvider api, QWidget *parent);
