// The privacy consent screen as the popover shows it: its text scrolled by its two buttons and
// the wheel, never showing a line cut at an edge. Pictures of it at each edge go to
// screenshots/privacy_edge_*.png under the build folder (screenshots@2x/ at 200 %).

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/popover/MainContainerViewController.h"
#include "app/ui/popover/signin/PrivacyViewController.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QWheelEvent>

namespace {

void save(QWidget &widget, const QString &name) {
    saveScreenshot(widget, name);
}

// The lines of the text that the visible area cuts, as "line N at top..bottom" in the
// viewport's coordinates; empty when every line is wholly in view or wholly out of it.
std::vector<std::string> cutLines(QTextBrowser &view) {
    std::vector<std::string> cut;
    const qreal scrolled = view.verticalScrollBar()->value();
    const qreal height = view.viewport()->height();
    QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
    int number = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QRectF box = layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i, ++number) {
            const QRectF line = lines->lineAt(i).rect().translated(box.topLeft());
            const qreal top = line.top() - scrolled;
            const qreal bottom = line.bottom() - scrolled;
            const bool outside = bottom <= 0 || top >= height;
            const bool inside = top >= 0 && bottom <= height;
            if (!outside && !inside) {
                cut.push_back("line " + std::to_string(number) + " at " + std::to_string(top) +
                              ".." + std::to_string(bottom) + " of " + std::to_string(height));
            }
        }
    }
    return cut;
}

class PrivacyScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AppFonts::load(); }
    void SetUp() override {
        container.show();
        container.showScreen(ContainerScreen::privacy, false);
        screen = qobject_cast<PrivacyViewController *>(container.shownScreen());
        ASSERT_NE(screen, nullptr);
        QTest::qWait(50);
    }

    QScrollBar &bar() { return *screen->messageLabel()->verticalScrollBar(); }

    TestHome home;
    MainContainerViewController container{ScreenModels{}};
    PrivacyViewController *screen = nullptr;
};

TEST_F(PrivacyScreen, NoLineIsCutAtTheStartAtTheEndOrAfterTheWheel) {
    QTextBrowser &view = *screen->messageLabel();
    // The text is longer than its area: the edges are where lines could be cut.
    ASSERT_GT(bar().maximum(), 0);
    EXPECT_TRUE(screen->scrollTopButton()->isHidden());
    EXPECT_FALSE(screen->scrollBottomButton()->isHidden());
    EXPECT_EQ(cutLines(view), std::vector<std::string>{}) << "at the start";
    save(container, QStringLiteral("privacy_edge_start"));

    QTest::mouseClick(screen->scrollBottomButton(), Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_EQ(bar().value(), bar().maximum());
    EXPECT_TRUE(screen->scrollBottomButton()->isHidden());
    EXPECT_FALSE(screen->scrollTopButton()->isHidden());
    EXPECT_EQ(cutLines(view), std::vector<std::string>{}) << "at the end";
    save(container, QStringLiteral("privacy_edge_end"));

    QTest::mouseClick(screen->scrollTopButton(), Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_EQ(bar().value(), 0);
    EXPECT_EQ(cutLines(view), std::vector<std::string>{}) << "back at the start";
    save(container, QStringLiteral("privacy_edge_start_again"));

    // A wheel notch down and a touchpad's few pixels: each stops on a line.
    const QPoint centre = view.viewport()->rect().center();
    for (const auto &[pixels, angle] :
         {std::pair{QPoint(), QPoint(0, -120)}, std::pair{QPoint(0, -7), QPoint(0, -7)}}) {
        QWheelEvent wheel(centre, view.viewport()->mapToGlobal(centre), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QTest::qWait(30);
        EXPECT_GT(bar().value(), 0);
        EXPECT_EQ(cutLines(view), std::vector<std::string>{}) << "after the wheel";
    }
    save(container, QStringLiteral("privacy_edge_wheel"));
}

}  // namespace
