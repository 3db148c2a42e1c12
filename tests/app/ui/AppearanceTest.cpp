// The desktop turning light or dark, as Qt reports it: a new application palette or a theme
// change. The real popover container and main screen follow it, and the layer background
// helper fills a view.

#include "app/core/settings/Settings.h"
#include "app/core/support/AppearanceObserver.h"
#include "app/core/support/MVConstants.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/Images.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/MainViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QTest>

namespace {

// The constructor derives a full palette from one button colour. The four roles set afterwards are
// fixed by hand, so that tests can compare Base and Text with exact values.
QPalette palette(Appearance appearance) {
    const bool dark = appearance == Appearance::dark;
    QPalette result(dark ? QColor(0x2d, 0x2d, 0x30) : QColor(0xef, 0xef, 0xef));
    result.setColor(QPalette::Window, dark ? QColor(0x2d, 0x2d, 0x30) : QColor(0xef, 0xef, 0xef));
    result.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    result.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : Qt::white);
    result.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
    return result;
}

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget &widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false passes the event on, so the widget still paints; true would swallow it and
    // change what is being measured.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Starts each test from a light desktop with its own settings shared. The members depend on their
// order: the settings file lies under the test home, and Settings reads from the defaults.
class AppearanceTest : public ::testing::Test {
protected:
    AppearanceTest() : defaults(home.configDir() + "/Quorlin/settings.plist"), settings(defaults) {
        Settings::setShared(&settings);
        QApplication::setPalette(palette(Appearance::light));
        // Runs the event loop briefly so that events from the switch to light are handled before
        // the test body begins to listen or count.
        QTest::qWait(20);
    }
    // The body runs before the members are destroyed, so the shared pointer is cleared while the
    // settings it points to still exist.
    ~AppearanceTest() override {
        QApplication::setPalette(m_original);
        QTest::qWait(20);
        Settings::setShared(nullptr);
    }

    TestHome home;
    UserDefaults defaults;
    Settings settings;

private:
    // Initialised before the constructor body runs, so it holds the palette from before the test's
    // first change.
    const QPalette m_original = QApplication::palette();
};

// One size and one format for all icons, so that comparing two images compares their pixels.
QImage iconImage(const QIcon &icon) {
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(AppearanceTest, ThePaletteSaysLightOrDark) {
    EXPECT_EQ(appearanceOf(palette(Appearance::light)), Appearance::light);
    EXPECT_EQ(appearanceOf(palette(Appearance::dark)), Appearance::dark);
    EXPECT_EQ(MVConstants::appearance(), Appearance::light);
    QApplication::setPalette(palette(Appearance::dark));
    // No wait stands before this: the constant reads the palette at the time of the call and needs
    // no event.
    EXPECT_EQ(MVConstants::appearance(), Appearance::dark);
}

TEST_F(AppearanceTest, OneChangeOfTheDesktopGivesOneSignalWithTheNewAppearance) {
    std::vector<Appearance> heard;
    // The observer outlives the test. The connection is tied to this object, which is destroyed
    // before the vector the lambda writes to.
    QObject listener;
    QObject::connect(&AppearanceObserver::shared(), &AppearanceObserver::appearanceChanged,
                     &listener, [&](Appearance appearance) { heard.push_back(appearance); });
    QWidget window;
    window.show();
    // A theme change: every window hears of it, and the palette follows.
    QEvent theme(QEvent::ThemeChange);
    // Delivered at once, while the palette is still light. The single dark entry expected below
    // shows that this event causes no signal of its own.
    QApplication::sendEvent(&window, &theme);
    QApplication::setPalette(palette(Appearance::dark));
    ASSERT_TRUE(waitUntil([&] { return !heard.empty(); }));
    // Leaves time for a second signal, which the comparison of the whole list would then catch.
    QTest::qWait(20);
    EXPECT_EQ(heard, std::vector<Appearance>{Appearance::dark});
    QApplication::setPalette(palette(Appearance::light));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard.back(), Appearance::light);
}

// Qt draws every widget again on either event; the container relies on that.
TEST_F(AppearanceTest, TheContainerDrawsItselfAgain) {
    MainContainerViewController container(ScreenModels{});
    container.show();
    // A window that is not yet exposed may get no paint events, and the counts below would mean
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    PaintCounter counter(container);
    QTest::qWait(50);
    // The paints of the first showing are discarded, then a quiet spell is required. If the
    // container painted by itself, a later count above zero would prove nothing about the palette.
    counter.paints = 0;
    QTest::qWait(200);
    ASSERT_EQ(counter.paints, 0) << "nothing changed, nothing to draw";
    QApplication::setPalette(palette(Appearance::dark));
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }, 2000));

    // A theme change that leaves the colours as they are.
    QTest::qWait(50);
    counter.paints = 0;
    QEvent theme(QEvent::ThemeChange);
    QApplication::sendEvent(&container, &theme);
    EXPECT_TRUE(waitUntil([&] { return counter.paints > 0; }, 2000));
}

TEST_F(AppearanceTest, TheChoosersAddItemAndListFollowTheDesktop) {
    MainViewController screen(ScreenModels{});
    screen.resize(320, 420);
    screen.show();
    QTest::qWait(10);
    QComboBox &popup = *screen.locationSelectionPopupButton();
    // Reads the last entry afresh on each call, because the add item sits at the end and its icon
    // changes with the desktop.
    const auto addIcon = [&] { return iconImage(popup.itemIcon(popup.count() - 1)); };
    const QImage onLight = iconImage(Images::icon("ic_add_location"));
    const QImage onDark = iconImage(Images::icon("ic_add_location_white"));
    // With two equal icons the waits below would succeed without any change.
    ASSERT_NE(onLight, onDark);
    EXPECT_EQ(popup.itemText(popup.count() - 1), "Add new favorite...");
    EXPECT_EQ(addIcon(), onLight);

    QApplication::setPalette(palette(Appearance::dark));
    ASSERT_TRUE(waitUntil([&] { return addIcon() == onDark; }, 2000));
    EXPECT_EQ(popup.view()->palette().color(QPalette::Base), QColor(0x1e, 0x1e, 0x1e));
    // The list draws its items in its own text colour.
    EXPECT_EQ(popup.view()->palette().color(QPalette::Text), QColor(Qt::white));

    QApplication::setPalette(palette(Appearance::light));
    ASSERT_TRUE(waitUntil([&] { return addIcon() == onLight; }, 2000));
    EXPECT_EQ(popup.view()->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST(LayerBackground, FillsTheViewFromTheNextTurnAndNoneStops) {
    QWidget view;
    view.resize(40, 30);
    setLayerBackgroundColor(view, QColor(0x24, 0x25, 0x34));
    // The call only schedules the fill, so right after it the view is unchanged.
    EXPECT_FALSE(view.autoFillBackground());
    ASSERT_TRUE(waitUntil([&] { return view.autoFillBackground(); }, 2000));
    EXPECT_EQ(view.palette().color(QPalette::Window), QColor(0x24, 0x25, 0x34));
    // The middle of the 40 by 30 view, to see the colour really drawn and not just set in the
    // palette.
    EXPECT_EQ(view.grab().toImage().pixelColor(20, 15), QColor(0x24, 0x25, 0x34));
    setLayerBackgroundColor(view, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !view.autoFillBackground(); }, 2000));

    // A view gone before its turn is left alone.
    auto *gone = new QWidget;
    setLayerBackgroundColor(*gone, QColor(Qt::red));
    // Deleted while its fill is still pending. The wait after it lets that turn come, and a fill
    // that kept a plain pointer would touch freed memory there.
    delete gone;
    QTest::qWait(20);
}

}  // namespace
