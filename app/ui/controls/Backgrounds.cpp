/*
 * Draws the backgrounds and the password strength bar, and offers two effects for widgets. The
 * container builds its two layers when first shown, a gradient at the bottom and a faint world map
 * above it, and keeps both at its own size. The gradient is cached as an image, the map as a
 * pixmap rendered for the view's size. The shake effect keeps its state in dynamic properties of
 * the widget, and the background colour is set later through the main queue.
 */
#include "app/ui/controls/Backgrounds.h"

#include "app/ui/controls/Images.h"
#include "app/ui/controls/ThemeColor.h"
#include "platform/runtime/MainQueue.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <cmath>

// --- PopoverBackgroundView -------------------------------------------------------------------

PopoverBackgroundView::PopoverBackgroundView(QWidget *parent) : QWidget(parent) {
    // The view covers its whole parent, so clicks have to pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PopoverBackgroundView::paintGradient(QPainter &painter, const QRectF &rect) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0, ThemeColor::gradientStart());
    gradient.setColorAt(1, ThemeColor::gradientEnd());
    painter.fillRect(rect, gradient);
}

void PopoverBackgroundView::paintEvent(QPaintEvent *) {
    const qreal ratio = devicePixelRatioF();
    // The cache is measured in device pixels: a view of 400 by 520 at ratio 1.5 needs an image of
    // 600 by 780.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QColor start = ThemeColor::gradientStart();
    const QColor end = ThemeColor::gradientEnd();
    // Size, pixel ratio and both colours are the cache's key, so a theme change is picked up at
    // the next paint and other repaints only copy the image.
    if (m_painted.size() != pixels || !qFuzzyCompare(m_painted.devicePixelRatio(), ratio) ||
        m_paintedStart != start || m_paintedEnd != end) {
        // Opaque, it is copied onto the window as it stands, without blending.
        const bool opaque = start.alpha() == 255 && end.alpha() == 255;
        m_painted =
            QImage(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter below works in the view's logical coordinates and still
        // fills every device pixel.
        m_painted.setDevicePixelRatio(ratio);
        m_painted.fill(Qt::transparent);
        QPainter gradient(&m_painted);
        paintGradient(gradient, QRectF(QPointF(0, 0), QSizeF(size())));
        // Painting on the image has to end before the image is drawn onto the widget.
        gradient.end();
        m_paintedStart = start;
        m_paintedEnd = end;
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), m_painted);
}

// --- WorldmapBackgroundView ------------------------------------------------------------------

WorldmapBackgroundView::WorldmapBackgroundView(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WorldmapBackgroundView::loadBackgroundImage() {
    // With no image or no area the pixmap is emptied, and paintEvent then draws nothing.
    if (!Images::exists(QStringLiteral("main_background")) || size().isEmpty()) {
        m_image = QPixmap();
        update();
        return;
    }
    // Rendered large enough to fill the view (aspect fill), for the screen's pixel ratio.
    const QPixmap natural = Images::pixmap(QStringLiteral("main_background"), QSize(400, 520));
    QSizeF fill = natural.deviceIndependentSize();
    // Expanding keeps the proportions and covers both sides. A map of 400 by 520 in a view of 800
    // by 520 grows to 800 by 1040, and the extra pixel added below covers what rounding might
    // leave bare.
    fill.scale(size(), Qt::KeepAspectRatioByExpanding);
    m_image = Images::pixmap(QStringLiteral("main_background"), fill.toSize() + QSize(1, 1),
                             devicePixelRatioF());
    update();
}

void WorldmapBackgroundView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    loadBackgroundImage();
}

void WorldmapBackgroundView::paintEvent(QPaintEvent *) {
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setOpacity(0.35);
    const QSizeF shown = m_image.deviceIndependentSize();
    // The surplus is cut equally on both sides: a map 1041 high in a view 520 high starts at y =
    // -260.5.
    painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                       m_image);
}

// --- MainContainerView -----------------------------------------------------------------------

MainContainerView::MainContainerView(QWidget *parent) : QWidget(parent) {}

// Runs at each show but builds the layers only once; they are children and are destroyed with the
// container.
void MainContainerView::installBackground() {
    if (m_backgroundView) {
        return;
    }
    m_worldmapView = new WorldmapBackgroundView(this);
    m_worldmapView->setGeometry(rect());
    m_worldmapView->lower();
    m_worldmapView->show();
    m_backgroundView = new PopoverBackgroundView(this);
    m_backgroundView->setGeometry(rect());
    // Lowered after the map, so the gradient ends up beneath it and both stay beneath the
    // container's other children.
    m_backgroundView->lower();
    m_backgroundView->show();
    m_worldmapView->loadBackgroundImage();
}

void MainContainerView::showEvent(QShowEvent *event) {
    installBackground();
    QWidget::showEvent(event);
}

void MainContainerView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (m_backgroundView) {
        m_backgroundView->setGeometry(rect());
        m_worldmapView->setGeometry(rect());
    }
}

void MainContainerView::paintEvent(QPaintEvent *) {
    // Until the layers exist, a plain colour fills the container; afterwards the gradient view
    // does the work.
    if (!m_backgroundView) {
        QPainter painter(this);
        painter.fillRect(rect(), ThemeColor::containerBackground());
    }
}

// --- PasswordStrengthIndicator ---------------------------------------------------------------

PasswordStrengthIndicator::PasswordStrengthIndicator(QWidget *parent) : QWidget(parent) {}

void PasswordStrengthIndicator::setStrengthScore(int score) {
    m_strengthScore = score;
    update();
}

// Scores of 4 and 5 share the green. Above 5 there is no colour, and paintEvent then draws no bar.
std::optional<QColor> PasswordStrengthIndicator::fillColor(int score) {
    if (score < 2) {
        return QColor(0xE5, 0x39, 0x35);
    }
    if (score == 2) {
        return QColor(0xFB, 0x8C, 0x00);
    }
    if (score == 3) {
        return QColor(0xFD, 0xD8, 0x35);
    }
    if (score <= 5) {
        return QColor(0x43, 0xA0, 0x47);
    }
    return std::nullopt;
}

// Each point is a fifth of the width, rounded down: a score of 1 on 101 pixels gives 20.2 and so
// 20. A score of 0 gives no width, so its red never shows.
int PasswordStrengthIndicator::fillWidth(double width, int score) {
    return int(std::floor(width * (score * 20 / 100.0)));
}

void PasswordStrengthIndicator::paintEvent(QPaintEvent *) {
    const std::optional<QColor> color = fillColor(m_strengthScore);
    const int w = qMin(width(), fillWidth(width(), m_strengthScore));
    if (!color || w <= 0) {
        return;
    }
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, w, height()), *color);
}

// --- shake -------------------------------------------------------------------------------------

void shake(QWidget &widget) {
    static const char *const key = "shakeAnimation";
    if (auto *running = widget.property(key).value<QObject *>()) {
        // The new shake replaces the running one and starts from the rest position.
        static_cast<QAbstractAnimation *>(running)->stop();
        // Stopping early does not emit finished, so the widget is put back here. Otherwise the
        // position read next would be a displaced one, and repeated shakes would make the widget
        // drift.
        widget.move(widget.property("shakeOrigin").toPoint());
    }
    const QPoint origin = widget.pos();
    widget.setProperty("shakeOrigin", origin);
    // The swing is 2 percent of the width: 300 pixels give 6, while 20 pixels round to 0 and the
    // widget stays still.
    const int d = int(std::lround(0.02 * widget.width()));
    auto *animation = new QPropertyAnimation(&widget, "pos");
    animation->setDuration(500);
    const QList<int> offsets{0, -d, d, -d, d, -d, d, 0};
    for (int i = 0; i < offsets.size(); ++i) {
        // The eight offsets lie at i / 7 of the duration, about 71 ms apart. The first and last
        // are 0, so the movement starts and ends at rest.
        animation->setKeyValueAt(double(i) / (offsets.size() - 1), origin + QPoint(offsets[i], 0));
    }
    QPointer<QWidget> target(&widget);
    QObject::connect(animation, &QAbstractAnimation::finished, &widget, [target, origin] {
        if (target) {
            target->move(origin);
        }
    });
    QObject::connect(animation, &QObject::destroyed, &widget, [target] {
        if (target) {
            target->setProperty(key, QVariant());
        }
    });
    widget.setProperty(key, QVariant::fromValue<QObject *>(animation));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The change waits in the main queue, so it is not visible when the call returns, and a widget
// destroyed in the meantime is skipped. Without a colour only the automatic fill is switched off;
// the palette keeps its last colour.
void setLayerBackgroundColor(QWidget &view, std::optional<QColor> color) {
    MainQueue::async([target = QPointer<QWidget>(&view), color] {
        if (!target) return;
        if (color) {
            QPalette palette = target->palette();
            palette.setColor(QPalette::Window, *color);
            target->setPalette(palette);
        }
        target->setAutoFillBackground(color.has_value());
    });
}
