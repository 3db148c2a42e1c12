// Renders the detached window in its states to PNG under the build folder (screenshots/), for
// eyes; not compared pixel by pixel. Each state is reached as the user reaches it: the sidebar,
// the row's chevron, typing, a right click, the "Select..." button; at 200 % they go to
// screenshots@2x/.

#include "DetachedFixture.h"
#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/locations/LocationListViewController.h"
#include "app/ui/rules/AdvancedRulesTabViewController.h"
#include "app/ui/rules/AdvancedStartupRulesViewController.h"
#include "app/ui/rules/AdvancedWifiRulesViewController.h"
#include "app/ui/rules/ApplicationChooser.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

// The window as the screen shows it: with the pop-ups open over it (a menu, the full note).
bool save(QWidget &window, const QString &name) {
    QTest::qWait(50);
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == &window || !top->isVisible() ||
            (top->windowFlags() & Qt::WindowType_Mask) != Qt::Popup) {
            continue;
        }
        painter.drawPixmap(top->geometry().topLeft() - window.geometry().topLeft(), top->grab());
    }
    painter.end();
    return picture.save(screenshotFolder().filePath(name + QStringLiteral(".png")), "PNG");
}

class DetachedScreenshots : public DetachedFixture {
protected:
    void SetUp() override {
        DetachedFixture::SetUp();
        window = std::make_unique<DetachedWindowController>(ScreenModels{}, &host.catalogue);
        // What the status-bar item does before it shows the window.
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, ThemeColor::windowBackground());
        window->setPalette(palette);
        window->setAutoFillBackground(true);
    }
    void TearDown() override {
        window.reset();
        DetachedFixture::TearDown();
    }

    void open(ContextItemIdentifier item) {
        window->selectItem(item);
        window->resize(965, 540);
        window->show();
    }
    // A click on the sidebar's entry of that pane.
    void choose(ContextItemIdentifier item) {
        QTreeView *tree = split()->sideViewController()->outlineView();
        const QAbstractItemModel *model = tree->model();
        for (int section = 0; section < model->rowCount(); ++section) {
            const QModelIndex parent = model->index(section, 0);
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex entry = model->index(row, 0, parent);
                if (entry.data(Qt::UserRole + 1).toInt() != int(item)) continue;
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                                  tree->visualRect(entry).center());
                return;
            }
        }
        FAIL() << "no sidebar entry for " << int(item);
    }
    DetachedSplitViewController *split() const { return window->splitViewController(); }
    LocationListViewController *list(ContextItemIdentifier item) const {
        return qobject_cast<LocationListViewController *>(
            split()->cachedController(storyboardIdentifier(item)));
    }

    std::unique_ptr<DetachedWindowController> window;
};

TEST_F(DetachedScreenshots, EachSidebarEntryAndTheServersOfACountry) {
    settings.addFavorite(UILocation{.id = 1031,
                                    .kind = LocationType::server,
                                    .name = "de-ber-01",
                                    .ip = "198.51.100.31",
                                    .countryCode = "DE",
                                    .city = "Berlin",
                                    .category = LocationCategory::general});
    settings.addFavorite(UILocation{
        .kind = LocationType::country, .countryCode = "GB", .category = LocationCategory::general});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .countryCode = "NL",
                                    .category = LocationCategory::downloading});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .serviceName = "Netflix US",
                                    .serviceId = 7,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    open(ContextItemIdentifier::favorites);
    const std::pair<ContextItemIdentifier, QString> entries[] = {
        {ContextItemIdentifier::favorites, "favorites"},
        {ContextItemIdentifier::countryList, "all_servers"},
        {ContextItemIdentifier::downloading, "downloading"},
        {ContextItemIdentifier::streaming, "streaming"},
    };
    for (const auto &[item, name] : entries) {
        choose(item);
        LocationListViewController *shown = list(item);
        ASSERT_NE(shown, nullptr) << name.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !shown->tableItems().empty(); }, 15000));
        ASSERT_TRUE(save(*window, "detached_" + name));
    }

    // A country chosen, then its servers through the row's chevron.
    LocationListViewController *countries = list(ContextItemIdentifier::countryList);
    choose(ContextItemIdentifier::countryList);
    ASSERT_TRUE(waitUntil([&] { return countries->tableItems().size() == 4; }, 15000));
    int germany = -1;
    for (std::size_t row = 0; row < countries->tableItems().size(); ++row) {
        if (countries->tableItems()[row].location->countryCode() == "DE") germany = int(row);
    }
    ASSERT_GE(germany, 0);
    const QModelIndex chevron =
        countries->model()->index(germany, countries->model()->columnOf(LocationColumn::detail));
    QTest::mouseClick(countries->tableView()->viewport(), Qt::LeftButton, {},
                      countries->tableView()->visualRect(chevron).center());
    LocationListViewController *servers = list(ContextItemIdentifier::serverList);
    ASSERT_NE(servers, nullptr);
    ASSERT_TRUE(waitUntil([&] { return servers->tableItems().size() > 1; }, 15000));
    const QModelIndex server = servers->model()->index(1, 1);
    QTest::mouseClick(servers->tableView()->viewport(), Qt::LeftButton, {},
                      servers->tableView()->visualRect(server).center());
    ASSERT_TRUE(save(*window, "detached_servers"));
}

TEST_F(DetachedScreenshots, NoFavouritesAndASearchWithoutResult) {
    open(ContextItemIdentifier::favorites);
    ASSERT_NE(list(ContextItemIdentifier::favorites), nullptr);
    ASSERT_TRUE(save(*window, "detached_favorites_empty"));

    choose(ContextItemIdentifier::countryList);
    LocationListViewController *countries = list(ContextItemIdentifier::countryList);
    ASSERT_NE(countries, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !countries->tableItems().empty(); }, 15000));
    countries->searchField()->setFocus();
    QTest::keyClicks(countries->searchField(), "atlantis");
    ASSERT_TRUE(countries->tableItems().empty());
    ASSERT_TRUE(save(*window, "detached_search_no_result"));
}

TEST_F(DetachedScreenshots, WifiRulesAfterARightClickAndTheApplicationChooser) {
    settings.setWifiKnownHotspots({{"Home", HotspotSecurity::encrypted, WifiJoinAction::ignore},
                                   {"Cafe Corner", HotspotSecurity::none, WifiJoinAction::connect},
                                   {"Airport", HotspotSecurity::none, WifiJoinAction::ask}});
    open(ContextItemIdentifier::smartRules);
    auto *tabs = qobject_cast<AdvancedRulesTabViewController *>(
        split()->cachedController(storyboardIdentifier(ContextItemIdentifier::smartRules)));
    ASSERT_NE(tabs, nullptr);
    auto *wifi = qobject_cast<AdvancedWifiRulesViewController *>(tabs->widget(0));
    ASSERT_NE(wifi, nullptr);
    CellTableView *table = wifi->wifiTableView();
    ASSERT_EQ(table->numberOfRows(), 3);
    const QPoint row = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseClick(table->viewport(), Qt::RightButton, {}, row);
    ASSERT_TRUE(save(*window, "detached_wifi_context_menu"));
    QTest::keyClick(table->viewport(), Qt::Key_Escape);

    // The installed applications the chooser lists: desktop entries of this home only.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + "/applications";
    ASSERT_TRUE(QDir().mkpath(applications));
    const QByteArray savedDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QByteArray(QDir::tempPath().toUtf8() + "/no-data-dirs"));
    struct Installed {
        const char *id;
        const char *name;
        const char *colour;
    };
    const Installed installed[] = {
        {"org.example.Browser", "Web Browser", "#2f80ed"},
        {"org.example.Mail", "Mail", "#eb5757"},
        {"org.example.Music", "Music Player", "#9b51e0"},
        {"org.example.Terminal", "Terminal", "#333333"},
        {"org.example.Editor", "Text Editor", "#27ae60"},
    };
    for (const Installed &application : installed) {
        // An icon of its own: a tile in the application's colour with its initial.
        const QString icon = applications + "/" + application.id + ".svg";
        QFile tile(icon);
        ASSERT_TRUE(tile.open(QIODevice::WriteOnly));
        tile.write(QString("<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
                           "<rect x='2' y='2' width='28' height='28' rx='7' fill='%1'/>"
                           "<text x='16' y='22' font-family='Inter' font-size='16' "
                           "font-weight='bold' fill='white' text-anchor='middle'>%2</text></svg>")
                       .arg(application.colour, QString(application.name).left(1))
                       .toUtf8());
        QFile entry(applications + "/" + application.id + ".desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + application.name +
                    "\nExec=true\nIcon=" + icon.toUtf8() + "\n");
    }
    QTabBar *tabBar = tabs->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(1).center());
    ASSERT_EQ(tabs->currentIndex(), 1);
    auto *startup = qobject_cast<AdvancedStartupRulesViewController *>(tabs->widget(1));
    ASSERT_NE(startup, nullptr);
    // The chooser is for the application launched after connecting: that rule comes first.
    QCheckBox *autoAppLaunch = startup->autoAppLaunchCheckBox();
    QTest::mouseClick(autoAppLaunch, Qt::LeftButton, {}, QPoint(8, autoAppLaunch->height() / 2));
    ASSERT_TRUE(startup->selectApplicationButton()->isEnabled());
    bool saved = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
        auto *chooser = qobject_cast<ApplicationChooser *>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        ASSERT_TRUE(waitUntil([&] { return chooser->isVisible(); }));
        chooser->list()->setCurrentRow(3);
        saved = save(*chooser, "detached_application_chooser");
        chooser->reject();
    });
    QTest::mouseClick(startup->selectApplicationButton(), Qt::LeftButton);
    qputenv("XDG_DATA_DIRS", savedDataDirs);
    EXPECT_TRUE(saved);
    ASSERT_TRUE(save(*window, "detached_startup_rules"));
}

}  // namespace
