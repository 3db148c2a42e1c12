// Renders the detached window with each sidebar entry selected, and the servers of a country,
// to PNG under the build folder (screenshots/), for eyes. Not compared pixel by pixel.

#include "DetachedFixture.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/detached/DetachedSplitViewController.h"
#include "app/ui/detached/DetachedWindowController.h"
#include "app/ui/detached/LocationListViewController.h"

#include <QDir>
#include <QTest>

namespace {

QString screenshotPath(const QString &name) {
    const QByteArray binary = qgetenv("QUORLIN_BINARY_DIR");
    QDir dir(binary.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(binary));
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
}

class DetachedScreenshots : public DetachedFixture {};

TEST_F(DetachedScreenshots, EachSidebarEntryAndTheServersOfACountry) {
    AppFonts::load();
    settings.addFavorite(UILocation{.id = 1031,
                                    .kind = LocationType::server,
                                    .name = "de-ber-01",
                                    .ip = "198.51.100.31",
                                    .countryCode = "DE",
                                    .city = "Berlin",
                                    .category = LocationCategory::general});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .countryCode = "NL",
                                    .category = LocationCategory::downloading});
    settings.addFavorite(UILocation{.kind = LocationType::country,
                                    .serviceName = "Netflix US",
                                    .serviceId = 7,
                                    .countryCode = "US",
                                    .category = LocationCategory::streaming});
    DetachedWindowController window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, ThemeColor::windowBackground());
    window.setPalette(palette);
    window.resize(965, 540);
    window.show();
    DetachedSplitViewController *split = window.splitViewController();
    const std::pair<ContextItemIdentifier, QString> entries[] = {
        {ContextItemIdentifier::favorites, "favorites"},
        {ContextItemIdentifier::countryList, "all_servers"},
        {ContextItemIdentifier::downloading, "downloading"},
        {ContextItemIdentifier::streaming, "streaming"},
    };
    for (const auto &[item, name] : entries) {
        split->sideViewController()->selectItem(item);
        auto *list = qobject_cast<LocationListViewController *>(
            split->cachedController(storyboardIdentifier(item)));
        ASSERT_NE(list, nullptr) << name.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !list->tableItems().empty(); }, 15000));
        QTest::qWait(50);
        ASSERT_TRUE(window.grab().save(screenshotPath("detached_" + name), "PNG"));
    }

    auto *countries = qobject_cast<LocationListViewController *>(
        split->cachedController(storyboardIdentifier(ContextItemIdentifier::countryList)));
    split->contentViewController()->showServerSelection(countries->tableItems().back().location);
    auto *servers = qobject_cast<LocationListViewController *>(
        split->cachedController(storyboardIdentifier(ContextItemIdentifier::serverList)));
    ASSERT_TRUE(waitUntil([&] { return servers->tableItems().size() > 1; }, 15000));
    QTest::qWait(50);
    ASSERT_TRUE(window.grab().save(screenshotPath("detached_servers"), "PNG"));
}

}  // namespace
