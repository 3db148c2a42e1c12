/*
 * Shows the protection features of the signed-in user's plan as a list of switches and writes each
 * switch back to the settings. The functions in FeaturesPage decide which rows appear, what a
 * switch does to the stored set and how high a row is; the view controller feeds them live data.
 * Showing the page runs refreshItems, which rebuilds m_items from the plan and the stored set. A
 * click goes the other way: from the button to its row, to the feature in that row, to the
 * settings. The row objects are made once and shared by m_relevantFeatures and m_items, so their
 * state must be set anew on each refresh.
 */
#include "app/ui/settings/FeaturesSettingsViewController.h"

#include "api/client/MarrowvaneApi.h"
#include "app/core/settings/Settings.h"
#include "app/core/support/LocalizedString.h"
#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/TableItemCell.h"
#include "platform/log/Log.h"

#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const Log featuresSettingsViewControllerLog("FeaturesSettingsViewController");
// The column's creation, the key its cell view is registered under and the lookup in heightOfRow
// all use this identifier and must agree on it.
const QString dataColumn = QStringLiteral("DataColumn");

// Works on its own copy and replaces every "%@" in it. It must run after localizedString, so that
// a translation can put the placeholder wherever its grammar needs it.
QString withProductName(QString text) {
    return text.replace(QLatin1String("%@"), "Quorlin");
}

}  // namespace

namespace FeaturesPage {

// The ids are what ties these texts to the plan: featureRows compares them with Feature::id, so a
// plan feature whose id isn't listed here gets no row. Only descriptions pass through
// withProductName; a "%@" in a title would be shown as it is.
std::vector<std::shared_ptr<FeatureTableItem>> relevantFeatures() {
    const auto item = [](qint64 id, const char *titleKey, const char *title,
                         const char *descriptionKey, const char *description) {
        return std::make_shared<FeatureTableItem>(
            id, localizedString(titleKey, title),
            withProductName(localizedString(descriptionKey, description)));
    };
    return {
        item(1, "FeaturesSettingsViewControllerLocalizedTitleBlockAds", "Block Ads",
             "FeaturesSettingsViewControllerDescBlockAds",
             "Enjoy a cleaner, better web experience! Block annoying, intrusive ads, banners, "
             "pop-ups and video ads once and for all!"),
        item(2, "FeaturesSettingsViewControllerLocalizedTitleBlockMaliciousWebsited",
             "Block Malicious Websites", "FeaturesSettingsViewControllerDescBlockMalicious",
             "This malware filter blocks malicious content and harmful websites before they can "
             "reach you."),
        item(3, "FeaturesSettingsViewControllerLocalizedTitleDateCompression", "Data Compression",
             "FeaturesSettingsViewControllerDescDataCompression",
             "Control your data usage: %@ compresses images and other elements to reduce your "
             "internet usage."),
        item(4, "FeaturesSettingsViewControllerLocalizedTitleAntiTracking", "Block Online Tracking",
             "FeaturesSettingsViewControllerDescAntiTrack",
             "Block all attempts to monitor your online activity! This feature effectively "
             "stops all attempts to track and store your behavior on the Internet."),
        item(8, "FeaturesSettingsViewControllerLocalizedTitleHttpsEverywhere",
             "Automated HTTPS redirect", "FeaturesSettingsViewControllerDescHttpsEverywhere",
             "Browse the most secure version of any web page! This feature automatically forces "
             "your connection to HTTPS to ensure secure communication with any website."),
    };
}

std::vector<FeatureRow> featureRows(const std::vector<Feature> &planFeatures,
                                    const std::set<qint64> &activeFeatures,
                                    const std::set<qint64> &knownIds) {
    std::vector<FeatureRow> rows;
    for (const Feature &feature : planFeatures) {
        // For visible plan features 4, 1 and 99, known ids 1, 2, 3, 4 and 8, and active ids 1 and
        // 99, the result is 4 off, then 1 on. Feature 99 is dropped although it is active, because
        // the page has no texts for it.
        if (!feature.isVisible || !knownIds.contains(feature.id)) continue;
        rows.push_back({feature.id, activeFeatures.contains(feature.id)});
    }
    return rows;
}

// Takes the set by value, so the caller's set stays as it was until the result is stored.
// Switching 1 off in {1, 99} gives {99}; adding an id already there or erasing an absent one
// changes nothing.
std::set<qint64> activeFeaturesAfterSwitch(std::set<qint64> stored, qint64 id, bool isOn) {
    if (isOn) {
        stored.insert(id);
    } else {
        stored.erase(id);
    }
    return stored;
}

// The result can be zero or negative for a narrow column: 300 gives 254, but 40 gives -6. The
// caller has to clamp it before measuring.
int descriptionWidth(int dataColumnWidth) {
    return dataColumnWidth - 46;
}

// The 35 is added to the measured text, so a description 40 high gives a row of 75.
int featureRowHeight(std::optional<int> measuredDescriptionHeight) {
    return measuredDescriptionHeight ? *measuredDescriptionHeight + 35 : 35;
}

}  // namespace FeaturesPage

FeaturesSettingsViewController::FeaturesSettingsViewController(Settings &settings, ApiProvider api,
                                                               QWidget *parent)
    : CustomTableViewController(parent),
      m_settings(settings),
      m_api(std::move(api)),
      m_connectionFeaturesDescriptionLabel(new QLabel(this)),
      m_signedOutLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("FeaturesSettingsViewController"));
    // Keying by id lets refreshItems go straight from a plan feature to its texts. The map's order
    // doesn't reach the screen, since rows follow the plan.
    for (const auto &item : FeaturesPage::relevantFeatures()) m_relevantFeatures[item->id()] = item;

    featuresSettingsViewControllerLog.trace();
    m_connectionFeaturesDescriptionLabel->setWordWrap(true);
    m_connectionFeaturesDescriptionLabel->setText(withProductName(
        localizedString("FeaturesSettingsViewControllerViewDidLoadFeaturesDesc",
                        "Turn on the extra privacy layers below to make the most of your %@ "
                        "protection:")));

    CellTableView *table = tableView();
    table->setColumns({{dataColumn, QString()}});
    table->registerCellView(dataColumn + QStringLiteral("FeatureItemCell"),
                            [] { return new FeatureItemTableCellView; });
    table->horizontalHeader()->hide();
    // The only column fills the table, so the width that descriptions wrap in follows the width of
    // the page.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAccessibleName(
        localizedString("FeaturesSettingsViewControllerAccessibility", "Connection features"));

    // The features come with the user's plan: signed out, an empty white list would look broken.
    m_signedOutLabel->setText(localizedString("FeaturesSettingsViewControllerSignedOut",
                                              "Sign in to choose your connection features."));
    m_signedOutLabel->setAlignment(Qt::AlignCenter);
    m_signedOutLabel->setWordWrap(true);
    m_signedOutLabel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_connectionFeaturesDescriptionLabel);
    // The table and the signed-out label have the same stretch. refreshItems shows just one of
    // them, and a box layout gives hidden widgets no space, so the visible one takes all the room
    // left.
    layout->addWidget(table, 1);
    layout->addWidget(m_signedOutLabel, 1);
}

// The constructor adds no rows; they first appear here. Reading again on every show also picks up
// a sign-in, a plan change or a new stored choice made while the page was hidden.
void FeaturesSettingsViewController::showEvent(QShowEvent *event) {
    CustomTableViewController::showEvent(event);
    featuresSettingsViewControllerLog.trace();
    refreshItems();
}

void FeaturesSettingsViewController::refreshItems() {
    featuresSettingsViewControllerLog.trace();
    // Emptied before the sign-in test, so that signing out leaves no rows of the former user
    // behind.
    m_items.clear();
    const std::set<qint64> active = m_settings.activeFeatures();
    MarrowvaneApi *api = m_api ? m_api() : nullptr;
    // An empty provider, a null facade and a missing user all count as signed out.
    const bool signedIn = api && api->currentUser();
    tableView()->setVisible(signedIn);
    m_signedOutLabel->setVisible(!signedIn);
    if (signedIn) {
        std::set<qint64> known;
        for (const auto &[id, item] : m_relevantFeatures) known.insert(id);
        const auto rows = FeaturesPage::featureRows(
            api->currentUser()->subscription.product.plan.features, active, known);
        for (const FeaturesPage::FeatureRow &row : rows) {
            // at() can't throw here: featureRows returns only ids from known, and known was filled
            // from this same map.
            const auto &item = m_relevantFeatures.at(row.id);
            // The item outlives the refresh and may still hold its state from an earlier one, so
            // on and off are both written.
            item->setOn(row.isOn);
            item->setDelegate(this);
            m_items.push_back(item);
        }
    }
    // Runs last, when the items have their state and delegate, and also when signed out, so the
    // table drops its old rows.
    tableView()->reloadData();
}

// Rows outside the list and items that aren't features get the base class's height. For a feature,
// the height comes from wrapping its description at the column's current width, so it changes when
// the column does.
int FeaturesSettingsViewController::heightOfRow(int row) const {
    if (row < 0 || row >= numberOfRows()) return CustomTableViewController::heightOfRow(row);
    const auto *feature = dynamic_cast<const FeatureTableItem *>(m_items[std::size_t(row)].get());
    if (!feature) return CustomTableViewController::heightOfRow(row);
    const int column = tableView()->columnWithIdentifier(dataColumn);
    if (column < 0) return FeaturesPage::featureRowHeight(std::nullopt);
    // A throwaway label that is never shown does the measuring. Without word wrap, the description
    // would be measured as if it needed no extra lines.
    QLabel measure;
    measure.setWordWrap(true);
    measure.setText(feature->description());
    const int width = FeaturesPage::descriptionWidth(tableView()->columnWidth(column));
    // The clamp turns a zero or negative width into 1, so a column of 40 is measured at 1 instead
    // of -6.
    return FeaturesPage::featureRowHeight(measure.heightForWidth(qMax(width, 1)));
}

void FeaturesSettingsViewController::buttonAction(QObject *sender) {
    featuresSettingsViewControllerLog.trace();
    auto *button = qobject_cast<SwitchButton *>(sender);
    if (!button) return;
    // The row is looked up at the time of the click, because refreshItems may have rebuilt the
    // list since the button was made. A view that is no longer in the table must not index
    // m_items.
    const int row = tableView()->rowForView(button);
    if (row < 0 || row >= numberOfRows()) return;
    auto *feature = dynamic_cast<FeatureTableItem *>(m_items[std::size_t(row)].get());
    if (!feature) return;
    // The item is updated first, since isOn() supplies the value stored below. It also keeps the
    // item in step with its button without reloading the table.
    feature->setOn(button->isChecked());
    // Starts from the settings' present set, not from the visible rows; building it from the rows
    // would lose the choices that have no row.
    m_settings.setActiveFeatures(FeaturesPage::activeFeaturesAfterSwitch(
        m_settings.activeFeatures(), feature->id(), feature->isOn()));
}

// The page keeps a reference to the shared settings, not a copy, so they must outlive it. With a
// non-null parent, Qt's parent ownership deletes the page.
QWidget *makeFeaturesPane(const QString &identifier,
                          FeaturesSettingsViewController::ApiProvider api, QWidget *parent) {
    if (identifier != QLatin1String("ContentBlockerSettingsViewController")) return nullptr;
    return new FeaturesSettingsViewController(Settings::shared(), std::move(api), parent);
}
