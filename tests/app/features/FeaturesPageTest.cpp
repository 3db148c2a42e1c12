// The connection features page: its rows per plan and stored choice, its switches, and the
// chosen features reaching the service when the program connects.
#include "FeaturesFixture.h"
#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/TableItemCell.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/settings/FeaturesSettingsViewController.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

using FeaturesPage::FeatureRow;

// Rows are compared by id and switch state, so the row tests vary just the id and visibility and
// share one name.
Feature feature(qint64 id, bool visible = true) {
    return Feature{.id = id, .isEnabled = true, .isVisible = visible, .name = "feature"};
}

// The plan decides which rows exist and their order, the known ids filter it, and the stored
// choice sets only the switch. A chosen id that the plan lacks or hides therefore adds no row.
TEST(FeaturesPageRows, OneRowPerVisibleKnownFeatureInThePlansOrder) {
    const std::set<qint64> known{1, 2, 3, 4, 8};
    struct Case {
        const char *name;
        std::vector<Feature> plan;
        std::set<qint64> active;
        // A FeatureRow written with an id alone is switched off. In the second case the plan 8, 3,
        // 1 with 3 stored gives 8 off, 3 on, 1 off.
        std::vector<FeatureRow> expected;
    } cases[] = {
        {"unknown ids get no row", {feature(1), feature(8), feature(23)}, {}, {{1}, {8}}},
        {"plan order, not id order",
         {feature(8), feature(3), feature(1)},
         {3},
         {{8}, {3, true}, {1}}},
        {"hidden feature even when chosen", {feature(2, false), feature(4)}, {2}, {{4}}},
        {"stored choice shows on", {feature(1), feature(4)}, {1, 2}, {{1, true}, {4}}},
        {"no features", {}, {1, 2}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FeaturesPage::featureRows(c.plan, c.active, known), c.expected) << c.name;
    }
}

// The function returns the whole new set, not just the change, so ids it wasn't asked about must
// come through. Repeating a state changes nothing: 4 on over {4} stays {4}, and 3 off over an
// empty set stays empty.
TEST(FeaturesPageRows, ASwitchChangesOnlyItsOwnFeature) {
    struct Case {
        std::set<qint64> stored;
        qint64 id;
        bool isOn;
        std::set<qint64> expected;
    } cases[] = {
        // Features the page doesn't show (2 here) keep their choice.
        {{1, 2}, 4, true, {1, 2, 4}}, {{1, 2}, 1, false, {2}}, {{1}, 1, false, {}},
        {{4}, 4, true, {4}},          {{}, 3, false, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FeaturesPage::activeFeaturesAfterSwitch(c.stored, c.id, c.isOn), c.expected)
            << c.id << (c.isOn ? " on" : " off");
    }
}

TEST(FeaturesPageRows, TextsAndHeights) {
    std::map<qint64, QString> titles;
    for (const auto &item : FeaturesPage::relevantFeatures()) {
        titles[item->id()] = item->title();
        EXPECT_FALSE(item->isOn());
        EXPECT_EQ(item->delegate(), nullptr);
        EXPECT_EQ(item->column(), std::nullopt);
        // "%@" is the Foundation placeholder for an object, so finding one here would mean raw
        // format text reaching the user.
        EXPECT_FALSE(item->description().contains("%@")) << item->id();
    }
    // Collecting the titles by id makes this check independent of the order in which the items are
    // returned.
    EXPECT_EQ(titles, (std::map<qint64, QString>{{1, "Block Ads"},
                                                 {2, "Block Malicious Websites"},
                                                 {3, "Data Compression"},
                                                 {4, "Block Online Tracking"},
                                                 {8, "Automated HTTPS redirect"}}));
    EXPECT_EQ(FeaturesPage::descriptionWidth(346), 300);
    // Without a description height the row is 35 high; a description adds its own height, so 30
    // gives 35 + 30 = 65.
    EXPECT_EQ(FeaturesPage::featureRowHeight(std::nullopt), 35);
    EXPECT_EQ(FeaturesPage::featureRowHeight(30), 65);
}

TEST(FeaturesPageScreen, WithoutAUserTheTableIsEmptyAndTheIntroductionStays) {
    QTemporaryDir folder;
    // The folder is declared first so that it outlives the defaults and settings that use a file
    // in it.
    UserDefaults defaults(folder.filePath("settings.plist"));
    Settings settings(defaults);
    settings.setActiveFeatures({1});
    FeaturesSettingsViewController page(settings, [] { return nullptr; });
    page.show();
    EXPECT_EQ(page.tableView()->numberOfRows(), 0);
    EXPECT_EQ(page.connectionFeaturesDescriptionLabel()->text(),
              "Turn on the extra privacy layers below to make the most of your Quorlin "
              "protection:");
    // Showing the page with no rows must not write an empty choice over the stored one.
    EXPECT_EQ(settings.activeFeatures(), (std::set<qint64>{1}));
}

class FeaturesPageTest : public FeaturesFixture {
protected:
    // Gives null when the view in column 0 is of another type, so a test should assert on the
    // result before relying on it.
    FeatureItemTableCellView *cell(FeaturesSettingsViewController &page, int row) {
        return qobject_cast<FeatureItemTableCellView *>(page.tableView()->viewAt(row, 0));
    }
};

TEST_F(FeaturesPageTest, SwitchingARowStoresItsFeatureAndConnectingSendsTheChoice) {
    // Four plan ids make three rows, because 23 isn't a feature the page knows.
    service.v1().account().planFeatureIds = {1, 4, 8, 23};
    // 2 is not in this plan: it stays chosen whatever the page does.
    settings->setActiveFeatures({2});
    launch();
    FeaturesSettingsViewController page(*settings, [this] { return app->api(); });
    page.resize(500, 400);
    page.show();
    ASSERT_EQ(page.tableView()->numberOfRows(), 3);
    QStringList titles;
    for (int row = 0; row < 3; ++row) {
        ASSERT_NE(cell(page, row), nullptr);
        titles << cell(page, row)->textField()->text();
        EXPECT_FALSE(cell(page, row)->button()->isChecked());
        // 35 is the height of a row with no description, so anything above it shows that the
        // description was measured in.
        EXPECT_GT(page.tableView()->rowHeight(row), 35);
    }
    EXPECT_EQ(titles,
              (QStringList{"Block Ads", "Block Online Tracking", "Automated HTTPS redirect"}));

    // Row 1 is feature 4, the second of the plan's known ids, so 4 joins the stored 2.
    cell(page, 1)->button()->click();
    EXPECT_EQ(settings->activeFeatures(), (std::set<qint64>{2, 4}));
    EXPECT_TRUE(std::dynamic_pointer_cast<FeatureTableItem>(page.items()[1])->isOn());

    // The stored choice is now {2, 4} and the plan {1, 4, 8, 23}; only 4 is in both. The request
    // completes later, hence the wait.
    app->performConnect(frankfurtServer(), ConnectionInitiator::user);
    // Only the plan's features go to the service.
    ASSERT_TRUE(
        waitFor([&] { return service.v1().tokens["tok-1"].featureIds == std::vector<int>{4}; }));

    // Shown again, the page reads the stored choice afresh; switching off keeps the rest.
    page.hide();
    // Changed behind the page's back while it is hidden, so the checked switch for 8 below can
    // only come from a fresh read on show.
    settings->setActiveFeatures({2, 4, 8});
    page.show();
    EXPECT_TRUE(cell(page, 2)->button()->isChecked());
    // Feature 4 was on, so this turns it off: {2, 4, 8} becomes {2, 8}, with 2 kept although it
    // has no row.
    cell(page, 1)->button()->toggle();
    EXPECT_EQ(settings->activeFeatures(), (std::set<qint64>{2, 8}));
}

TEST_F(FeaturesPageTest, SignedOutTheListSaysWhyItIsEmptyUntilTheUserSignsIn) {
    service.v1().account().planFeatureIds = {1, 4};
    // The page is built before launch() starts the application, so the callback checks app at each
    // call instead of capturing an api pointer once.
    FeaturesSettingsViewController page(*settings, [this] { return app ? app->api() : nullptr; });
    page.resize(500, 400);
    page.show();
    // Lets pending layout and show events run before visibility and geometry are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.tableView()->numberOfRows(), 0);
    EXPECT_FALSE(page.tableView()->isVisible());
    ASSERT_TRUE(page.signedOutLabel()->isVisible());
    EXPECT_EQ(page.signedOutLabel()->text(), "Sign in to choose your connection features.");
    // In the list's place: below the introduction, over most of the page.
    EXPECT_GT(page.signedOutLabel()->y(), page.connectionFeaturesDescriptionLabel()->y());
    EXPECT_GT(page.signedOutLabel()->height(), page.height() / 2);

    launch();
    // Signing in happens while the page is on screen; hiding and showing it makes it read the
    // account again.
    page.hide();
    page.show();
    EXPECT_EQ(page.tableView()->numberOfRows(), 2);
    EXPECT_TRUE(page.tableView()->isVisible());
    EXPECT_FALSE(page.signedOutLabel()->isVisible());
}

TEST_F(FeaturesPageTest, TheDetachedWindowShowsThePageForItsSidebarEntry) {
    launch();
    {
        // The inner block destroys the window before the test body ends, and so before TearDown()
        // takes down the application whose location catalogue it was given.
        DetachedWindowController window(screenModels(), &app->locationCatalogue());
        window.resize(965, 540);
        window.show();
        window.splitViewController()->sideViewController()->selectItem(
            ContextItemIdentifier::contentBlocker);
        // The cache key differs from the class name, so the cast is what proves which page the
        // sidebar entry opened. The window keeps the controller; this pointer is only borrowed
        // within the block.
        auto *page = qobject_cast<FeaturesSettingsViewController *>(
            window.splitViewController()->cachedController("ContentBlockerSettingsViewController"));
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisible());
        // The fake service's plan: 1, 2, 4 and 8, all shown.
        EXPECT_EQ(page->tableView()->numberOfRows(), 4);
    }
}

}  // namespace
