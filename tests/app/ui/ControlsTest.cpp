/*
 * Drives the popover's controls as a user, a screen reader or owning code would, then checks what
 * they report and what they draw. Reports are read from a recording delegate and from signal
 * spies, drawing from images grabbed or rendered in memory, down to single pixels. Animation is
 * checked in two ways: by asking for the state at a given second, which is exact, and by letting
 * the event loop run for a while. Checks that depend on an installed font family or flag set are
 * skipped where it is absent.
 */
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Backgrounds.h"
#include "app/ui/controls/CircularActivityAnimation.h"
#include "app/ui/controls/ConnectionSwitch.h"
#include "app/ui/controls/Images.h"
#include "app/ui/controls/MarrowvaneColor.h"
#include "app/ui/controls/PulsatorLayer.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/SwitchButton.h"
#include "app/ui/controls/ThemeColor.h"
#include "app/ui/popover/ActivityScreenViewController.h"
#include "app/ui/popover/ScreenParts.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

namespace {

using State = ConnectionButtonState;

// Writes the three callbacks into one list, so that a single comparison covers which calls came,
// in what order and how often.
struct RecordingDelegate final : ConnectionButtonDelegate {
    QStringList calls;
    void connectionButtonWillChangeState(State s) override { calls << "will " + stateName(s); }
    void connectionButtonDidChangeState(State s) override { calls << "did " + stateName(s); }
    void connectionButtonClicked(State from, State to) override {
        calls << "clicked " + stateName(from) + ">" + stateName(to);
    }
};

class ConnectionSwitchTest : public ::testing::Test {
protected:
    ConnectionSwitchTest() {
        // At this size the disc, 60 % of the side, spans 40 to 160 on both axes. The click points
        // in the tests are chosen against those edges.
        control.resize(200, 200);
        control.setDelegate(&delegate);
    }
    ConnectionSwitch control;
    RecordingDelegate delegate;
};

// Neither click leads to on: the first asks for a connection and the second, made while it is
// still under way, takes the request back. Reaching on is left to the owner through setState.
TEST_F(ConnectionSwitchTest, ClickFlipsOffToTransitioningAndBackToOff) {
    QSignalSpy action(&control, &ConnectionSwitch::actionTriggered);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(control.state(), State::transitioning);
    // Transitioning already counts as checked, so a checked switch does not mean an established
    // connection.
    EXPECT_TRUE(control.isChecked());
    // The click is reported last, when the new state is in place.
    EXPECT_EQ(delegate.calls, QStringList({"will transitioning", "did transitioning",
                                           "clicked off>transitioning"}));
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(control.state(), State::off);
    EXPECT_EQ(action.count(), 2);
}

TEST_F(ConnectionSwitchTest, ClickOutsideTheDiscDoesNothing) {
    QSignalSpy action(&control, &ConnectionSwitch::actionTriggered);
    // The ring area around the disc (the disc is the middle 60 %).
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(15, 100));
    // The click at x = 15 falls 25 px short of the disc's left edge at 40.
    EXPECT_EQ(control.state(), State::off);
    EXPECT_EQ(action.count(), 0);
    EXPECT_TRUE(delegate.calls.isEmpty());
    // The disc square's corner, outside the white circle, still counts.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(42, 42));
    // The point (42, 42) is 58 px from the centre on each axis, about 82 px in a straight line and
    // so beyond the circle's radius of 60. It counts because the hit area is the square from 40 to
    // 160.
    EXPECT_EQ(control.state(), State::transitioning);
}

// A state set by code is announced to the delegate as will and did, but neither as a click nor as
// an action. This lets an owner mirror the real connection without its own assignment coming back
// as a request.
TEST_F(ConnectionSwitchTest, OwnerAssignmentReportsNoClickAndSameStateNothing) {
    QSignalSpy action(&control, &ConnectionSwitch::actionTriggered);
    control.setState(State::on);
    control.setState(State::on);
    EXPECT_EQ(delegate.calls, QStringList({"will on", "did on"}));
    EXPECT_EQ(action.count(), 0);
    EXPECT_TRUE(control.isChecked());
    control.setState(State::transitioning);
    // Clearing the switch also ends transitioning, not just on.
    control.setOn(false);
    EXPECT_EQ(control.state(), State::off);
    EXPECT_FALSE(control.isChecked());
}

TEST_F(ConnectionSwitchTest, KeyboardTogglesAsAClickDoes) {
    control.show();
    control.setFocus();
    QTest::keyClick(&control, Qt::Key_Space);
    EXPECT_EQ(control.state(), State::transitioning);
    // The second key acts on the state the first one left, so Return cancels what Space began.
    QTest::keyClick(&control, Qt::Key_Return);
    EXPECT_EQ(control.state(), State::off);
}

TEST_F(ConnectionSwitchTest, ScreenReaderSeesACheckBoxWithAToggleAction) {
    // The interface belongs to Qt's accessibility cache, so the test does not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&control);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Connect");
    EXPECT_FALSE(accessible->state().checked);
    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    QSignalSpy action(&control, &ConnectionSwitch::actionTriggered);
    // The action takes the same way as a click: it moves to transitioning and emits the signal
    // once.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(control.state(), State::transitioning);
    EXPECT_EQ(action.count(), 1);
    EXPECT_TRUE(accessible->state().checked);
}

// The running keys are compared as whole lists, so an animation left over from the state before
// fails the test as surely as a missing one.
TEST_F(ConnectionSwitchTest, EachStateRunsItsOwnAnimations) {
    EXPECT_TRUE(control.runningAnimationKeys().isEmpty());
    control.setState(State::on);
    EXPECT_EQ(control.runningAnimationKeys(), QStringList({"pulsator"}));
    control.setState(State::transitioning);
    EXPECT_EQ(control.runningAnimationKeys(), QStringList({"animateIconColor", "animation"}));
    // The colour changes while the animation runs, so just its validity is checked, not its value.
    EXPECT_EQ(control.connectButton()->shownImageColor().isValid(), true);
    control.setState(State::off);
    EXPECT_TRUE(control.runningAnimationKeys().isEmpty());
    // Leaving transitioning must settle the icon on the plain off colour and not on a shade the
    // animation had reached.
    EXPECT_EQ(control.connectButton()->currentImageColor(), control.offImageColor());
    control.setState(State::on);
    EXPECT_EQ(control.connectButton()->currentImageColor(), control.onImageColor());
    EXPECT_EQ(control.connectedAnimationLayer()->numPulse(), 5);
    EXPECT_DOUBLE_EQ(control.connectedAnimationLayer()->instanceDelay(), 1.0);
    // Half of the control's 200 px side, so the rings grow to its edge.
    EXPECT_DOUBLE_EQ(control.connectedAnimationLayer()->radius(), 100.0);
}

TEST_F(ConnectionSwitchTest, WideControlCentresASquareOfItsHeight) {
    control.resize(300, 100);
    // The square has the height as its side, 100, and starts at x = 100 in the width of 300. The
    // disc takes 60 of it and leaves a margin of 20, so its left edge is at 120. The activity ring
    // takes 70 and leaves 15.
    EXPECT_EQ(control.buttonRect(), QRectF(120, 20, 60, 60));
    EXPECT_EQ(control.activityRect(), QRectF(115, 15, 70, 70));
}

// A window background that counts its paints, in a gradient so that a wrong place shows.
class CountingBackground : public QWidget {
public:
    CountingBackground() { resize(300, 300); }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override {
        ++paints;
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(0x08, 0x50, 0x78));
        gradient.setColorAt(1, QColor(0x05, 0xBD, 0xF5));
        painter.fillRect(rect(), gradient);
    }
};

TEST(ConnectionSwitchBackdrop, RingsRepaintTheSwitchAloneOverWhatLiesBehindIt) {
    CountingBackground window;
    ConnectionSwitch control(&window);
    control.setGeometry(40, 40, 220, 220);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Taken while the switch is off, as the reference for what must show at its corners later.
    const QImage behind = window.grab().toImage();
    control.setState(ConnectionButtonState::on);
    struct Step {
        QPoint place;
        // The switch is 220 wide, so a point 2 px inside its corner is 108 px from its centre on
        // each axis. That is about 153 px away, beyond rings of radius 110.
        QPoint corner;  // in the window, inside the switch and outside the rings
    };
    // The first step stays where the switch already is. The second moves it by (20, 10), where a
    // background kept from the old place would show a wrong part of the gradient.
    for (const Step &step : {Step{{40, 40}, {42, 42}}, Step{{60, 50}, {62, 52}}}) {
        control.move(step.place);
        // Lets the repaint caused by the move pass before the count starts.
        QTest::qWait(100);
        window.paints = 0;
        QTest::qWait(300);
        // Read before the grab below, because grabbing paints the window and raises the count
        // itself.
        EXPECT_EQ(window.paints, 0) << "the frames repainted the window under the switch";
        EXPECT_EQ(window.grab().toImage().pixel(step.corner), behind.pixel(step.corner));
    }
    // Off, nothing moves: the switch is see-through again.
    control.setState(ConnectionButtonState::off);
    // This attribute tells Qt that the widget covers its whole area, so what lies behind is not
    // drawn for it. It must be off for the window to show through.
    EXPECT_FALSE(control.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(PulsatorLayer, CountAndDelayRules) {
    QWidget host;
    PulsatorLayer pulsator(&host);
    pulsator.setAnimationDuration(3);
    pulsator.setNumPulse(0);
    // Counts below one are raised to one, so the delay, a cycle shared among the rings, never
    // divides by zero.
    EXPECT_EQ(pulsator.numPulse(), 1);
    // One ring with a duration of 3 s has the whole 3 s to itself.
    EXPECT_DOUBLE_EQ(pulsator.instanceDelay(), 3.0);
    pulsator.setNumPulse(-4);
    EXPECT_EQ(pulsator.numPulse(), 1);
    pulsator.setFromValueForRadius(1.0f);
    // A start at the full radius would leave nothing to grow, and the value reads 0 after it.
    EXPECT_EQ(pulsator.fromValueForRadius(), 0.0f);
    // The interval alone changes no delay.
    pulsator.setPulseInterval(2);
    EXPECT_DOUBLE_EQ(pulsator.instanceDelay(), 3.0);
    // Opacity keyframes: alpha, half at 40 %, none at the end.
    pulsator.setPulseColor(Qt::white);
    EXPECT_DOUBLE_EQ(pulsator.opacityAt(0), 1.0);
    // 40 % of the 3 s duration is 1.2 s.
    EXPECT_NEAR(pulsator.opacityAt(1.2), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(pulsator.opacityAt(3), 0.0);
}

// The switch's rings as the popover shows them, over its blue, at `seconds`: drawn by the
// pulsator, or as smoothed translucent discs laid one over another by the painter itself.
QImage ringsPicture(const PulsatorLayer &pulsator, double ratio, double seconds, bool asDiscs) {
    // The image has 230 logical pixels a side whatever the ratio: at ratio 2 it holds 460 real
    // ones. The ratio is set before the painter begins, so both ways of drawing use the same
    // logical coordinates.
    QImage picture(QSize(230, 230) * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(QColor(0x08, 0x50, 0x78));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!asDiscs) {
        // This form of paint takes the time as an argument, which makes the picture independent of
        // the clock.
        pulsator.paint(painter, seconds);
        return picture;
    }
    painter.setPen(Qt::NoPen);
    const double cycle = pulsator.animationDuration() + pulsator.pulseInterval();
    for (int i = 0; i < pulsator.numPulse(); ++i) {
        // Each ring starts one delay after the one before it and is left out until its start has
        // come.
        const double local = seconds - i * pulsator.instanceDelay();
        if (local < 0) continue;
        // With a cycle of 5 s and a delay of 1 s, ring 1 at 7.25 s is 6.25 s old and so 1.25 s
        // into its second cycle.
        const double t = std::fmod(local, cycle);
        const double r = pulsator.radius() * pulsator.scaleAt(t);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, float(pulsator.opacityAt(t))));
        // Each disc is blended over those already there, so overlapping parts grow brighter. The
        // pulsator's own drawing has to match that build-up.
        painter.drawEllipse(pulsator.position(), r, r);
    }
    return picture;
}

TEST(PulsatorLayer, RingsLookAsSmoothTranslucentDiscsDo) {
    QWidget host;
    PulsatorLayer pulsator(&host);
    pulsator.setPulseColor(Qt::white);
    pulsator.setAnimationDuration(5);
    pulsator.setNumPulse(5);
    pulsator.setRadius(110);
    struct Case {
        double ratio;
        QPointF centre;
        double seconds;
    };
    // Centres on whole, half and other parts of a pixel, the first rings alone, all five, and
    // cycles later.
    const Case cases[] = {
        {1, {115, 115}, 0.4},   {1, {115, 115}, 3.5},   {1, {115.5, 114.5}, 7.25},
        {2, {115, 115}, 2.2},   {2, {115, 115}, 4.9},   {2, {115.5, 115}, 12.6},
        {1.5, {115, 115}, 6.1}, {1, {115.3, 115}, 5.5}, {1.25, {115.2, 114.9}, 9.3}};
    for (const Case &c : cases) {
        // Set before both pictures are made, since the disc version reads its centre from the
        // pulsator too.
        pulsator.setPosition(c.centre);
        const QImage rings = ringsPicture(pulsator, c.ratio, c.seconds, false);
        const QImage discs = ringsPicture(pulsator, c.ratio, c.seconds, true);
        int largest = 0;
        long total = 0;
        int touched = 0;
        for (int y = 0; y < rings.height(); ++y) {
            for (int x = 0; x < rings.width(); ++x) {
                const QRgb a = rings.pixel(x, y);
                const QRgb b = discs.pixel(x, y);
                // The difference of a pixel is that of its worst channel, so an error in one
                // colour is not averaged away by the others.
                const int d =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                largest = std::max(largest, d);
                total += d;
                // Counts the pixels the discs changed. The mean below is taken over these alone,
                // because the untouched background would dilute it and hide a visible difference.
                touched += b != qRgb(0x08, 0x50, 0x78);
            }
        }
        const std::string name = std::to_string(c.ratio) + "x at " + std::to_string(c.seconds);
        // Two pictures without any ring would be equal and pass the limits below for nothing.
        EXPECT_GT(touched, 0) << name;
        // The smoothing of the rings' edges differs by a shade at most, and nothing else does.
        EXPECT_LE(largest, 24) << name;
        EXPECT_LE(double(total) / touched, 2.0) << name;
    }
}

// A widget that shows nothing but the rings, on black.
class RingsHost : public QWidget {
public:
    RingsHost() { resize(100, 100); }
    PulsatorLayer pulsator{this};

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // Without a time argument the pulsator draws the moment its running animation has reached.
        pulsator.paint(painter);
    }
};

TEST(PulsatorLayer, RingsBegunInAnEarlierCycleStayWhenTheNextBegins) {
    RingsHost host;
    host.pulsator.setPulseColor(Qt::white);
    // Four rings in a cycle of 0.4 s begin 0.1 s apart, the last one at 0.3 s. The wait of 320 ms
    // below therefore ends after all have begun.
    host.pulsator.setAnimationDuration(0.4);
    host.pulsator.setNumPulse(4);
    host.pulsator.setRadius(40);
    host.pulsator.setPosition(QPointF(50, 50));
    host.show();
    host.pulsator.start();
    // Once all four have begun, a ring always reaches 12 px out: the outermost is at least
    // three quarters grown. Looked at through more than a whole later cycle.
    QTest::qWait(320);
    // Thirty looks with 20 ms between them take at least 600 ms, so they cross the start of a new
    // 400 ms cycle at least once. Rings dropped at that moment would leave the pixel dark.
    for (int i = 0; i < 30; ++i) {
        // The pixel lies 12 px right of the centre at (50, 50), well inside a ring grown to three
        // quarters of 40 px.
        EXPECT_GT(qRed(host.grab().toImage().pixel(62, 50)), 20) << "look " << i;
        QTest::qWait(20);
    }
}

TEST(CircularActivityAnimation, StartTwiceAddsOneSpinnerStopTwiceIsHarmless) {
    QWidget host;
    CircularActivityAnimation spinner(&host, Qt::white);
    spinner.start();
    QAbstractAnimation *first = spinner.animations().animation("animation");
    spinner.start();
    // The pointer is compared because the key alone could not tell: a second start that replaced
    // the animation would leave the same key and make the spinner jump.
    EXPECT_EQ(spinner.animations().animation("animation"), first);
    EXPECT_EQ(spinner.animations().keys(), QStringList({"animation"}));
    spinner.stop();
    // The second stop finds no animation left and must cope with that.
    spinner.stop();
    EXPECT_FALSE(spinner.isAnimating());
    EXPECT_TRUE(spinner.animations().isEmpty());
}

// Showing and hiding the screen are enough to start and stop the spinner, with no call from the
// owner. An extra startAnimating on a visible screen adds nothing.
TEST(ActivityScreen, SpinnerRunsWhileShownAndOnceOnly) {
    ActivityScreenViewController screen;
    screen.show();
    EXPECT_TRUE(screen.circleAnimation()->isAnimating());
    EXPECT_EQ(screen.messageLabel()->text(), "Quorlin VPN is loading...");
    screen.startAnimating();
    EXPECT_EQ(screen.circleAnimation()->animations().keys(), QStringList({"animation"}));
    screen.hide();
    EXPECT_FALSE(screen.circleAnimation()->isAnimating());
    screen.show();
    EXPECT_TRUE(screen.circleAnimation()->isAnimating());
}

TEST(SwitchButton, ToggleMovesTheKnobWithOrWithoutAnimation) {
    SwitchButton control;
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_TRUE(control.isOn());
    EXPECT_TRUE(control.animations().contains("knobMoveAnimation"));
    // Without animation the knob has to be at its target as soon as setOn returns. Any knob
    // movement still held from the click must be gone too, or it would pull the knob away again.
    control.setAnimated(false);
    control.setOn(false);
    EXPECT_FALSE(control.animations().contains("knobMoveAnimation"));
    EXPECT_EQ(control.knobPosition(), control.knobTarget());
    control.setEnabled(false);
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(25, 15));
    // The switch was off before the click, so a disabled control that still reacted would now be
    // on.
    EXPECT_FALSE(control.isOn());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&control);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
}

// The screens' main button as drawn: the pixel left of the title, inside the pill.
TEST(RoundedButton, EnabledIsAnOpaquePillDisabledStaysSeeThroughAndFaded) {
    QWidget screen;
    // The button is a child of the screen, which deletes it.
    RoundedButton *button = ScreenParts::mainButton("Agree & continue", &screen);
    button->resize(240, 40);
    const auto drawn = [&] {
        QImage image(button->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The flags leave out the window background, so pixels the button does not paint stay
        // transparent. This is what makes the alpha of the pill measurable.
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Half of the height of 40, and just past the 20 px that a fully round end would take up.
    const auto pill = [&](const QImage &image) { return image.pixelColor(22, 20); };

    const QImage enabled = drawn();
    EXPECT_EQ(pill(enabled).alpha(), 255);
    EXPECT_EQ(pill(enabled).rgb(), button->fillColor().rgb());
    // Darker than the gradient it sits on, as the black tint makes it.
    EXPECT_LT(pill(enabled).lightness(), ThemeColor::gradientEnd().lightness());

    button->setEnabled(false);
    const QImage disabled = drawn();
    // Less than half opaque, so the screen behind dominates the faded button.
    EXPECT_LT(pill(disabled).alpha(), 128);
    EXPECT_EQ(button->fillColor(), ThemeColor::buttonBackground());
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);

    // A link keeps its clear background either way.
    RoundedButton *link = ScreenParts::linkButton("I want to opt-out", &screen);
    EXPECT_EQ(link->fillColor().alpha(), 0);
}

TEST(PasswordStrength, ColourAndWidthPerScore) {
    // Each point of the score is a fifth of the width, with the fraction cut off: 101 * 3 / 5 is
    // 60.6 and gives 60.
    EXPECT_EQ(PasswordStrengthIndicator::fillWidth(101, 3), 60);
    EXPECT_EQ(PasswordStrengthIndicator::fillWidth(101, 0), 0);
    EXPECT_EQ(PasswordStrengthIndicator::fillWidth(100, 5), 100);
    // The lowest two scores share a colour, and so do the highest two. A score beyond 5 has none.
    EXPECT_EQ(PasswordStrengthIndicator::fillColor(0), PasswordStrengthIndicator::fillColor(1));
    EXPECT_NE(PasswordStrengthIndicator::fillColor(2), PasswordStrengthIndicator::fillColor(3));
    EXPECT_EQ(PasswordStrengthIndicator::fillColor(4), PasswordStrengthIndicator::fillColor(5));
    EXPECT_FALSE(PasswordStrengthIndicator::fillColor(6).has_value());
}

TEST(AppFonts, TheFirstFontLoadsTheFamilyWithItsThinWeight) {
    // No call to load(): asking for a font is enough.
    const QFont thin = AppFonts::font(22, AppFonts::Weight::thin);
    if (!AppFonts::load()) {
        GTEST_SKIP() << "the font family is not installed";
    }
    EXPECT_EQ(AppFonts::family(), "Inter");
    // Loading made it the application's font: a widget that sets none draws with it too.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), AppFonts::family());
    // QFontInfo describes the font Qt really found, whereas the QFont would just repeat the weight
    // and size that were asked for.
    const QFontInfo shown(thin);
    EXPECT_EQ(shown.family(), AppFonts::family());
    EXPECT_EQ(shown.weight(), QFont::Thin);
    EXPECT_EQ(shown.pixelSize(), 22);
}

TEST(Images, NamedImagesAndFlagsByCode) {
    for (const char *name :
         {"ic_logo", "ic_logo_blue_circled", "main_background", "statusbar_icon_normal",
          "statusbar_icon_connected", "statusbar_icon_connected_error",
          "statusbar_icon_normal_error_black", "button_expand_left", "button_expand_right"}) {
        EXPECT_FALSE(Images::pixmap(name, QSize(22, 22)).isNull()) << name;
    }
    // An unknown name gives a null pixmap instead of a placeholder, so callers can test for it.
    EXPECT_TRUE(Images::pixmap("no_such_image", QSize(22, 22)).isNull());
    // The favourite star: outlined while off, filled while on.
    const QIcon star = Images::toggleIcon("ic_favorite", "ic_favorite_selected");
    ASSERT_FALSE(star.isNull());
    EXPECT_NE(star.pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off).toImage(),
              star.pixmap(QSize(20, 20), QIcon::Normal, QIcon::On).toImage());
    // One missing image makes the whole icon null, so a toggle is never shown with a picture for
    // just one of its states.
    EXPECT_TRUE(Images::toggleIcon("ic_favorite", "no_such_image").isNull());
    // Placed after the checks of the built-in images, so these run even where no flags are
    // installed.
    if (Images::flagDirectory().isEmpty()) {
        GTEST_SKIP() << "no flag set installed";
    }
    EXPECT_FALSE(Images::flagPixmap("DE", QSize(28, 21)).isNull());
    // The code may be in either case.
    EXPECT_FALSE(Images::flagPixmap("de", QSize(28, 21)).isNull());
    // Only two letters name a flag: nothing else reaches the file system.
    EXPECT_TRUE(Images::flagPath("../de").isEmpty());
    EXPECT_TRUE(Images::flagPath("_generic").isEmpty());
    EXPECT_TRUE(Images::flagPath("").isEmpty());
}

}  // namespace

TEST(MarrowvaneColor, ColourFromRgbUsesTheLowTwentyFourBits) {
    // In 0x008ACE green is 0x8A, or 138, and blue is 0xCE, or 206. The second value has its top
    // byte set, which must not reach the colour: the alpha comes from the argument alone.
    for (const unsigned rgb : {0x008ACEu, 0xFF008ACEu}) {
        const QColor color = MarrowvaneColor::fromRgb(rgb, 0.5);
        // QColor keeps 16 bits for a channel, steps of about 0.000015, so a value read back may
        // differ slightly from the one put in.
        EXPECT_NEAR(color.redF(), 0.0, 1e-4);
        EXPECT_NEAR(color.greenF(), 138.0 / 255.0, 1e-4);
        EXPECT_NEAR(color.blueF(), 206.0 / 255.0, 1e-4);
        EXPECT_NEAR(color.alphaF(), 0.5, 1e-4);
    }
    EXPECT_EQ(MarrowvaneColor::inputBackground().rgb(), QColor(0x24, 0x25, 0x34).rgb());
    EXPECT_NEAR(MarrowvaneColor::green().greenF(), 0.71, 1e-4);
}
