#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <optional>

// The popover's diagonal blue gradient.
class PopoverBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit PopoverBackgroundView(QWidget *parent = nullptr);

    // Paints the gradient over `rect` from the top left (start colour) to the bottom right.
    static void paintGradient(QPainter &painter, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The gradient as last painted, for its size, pixel ratio and colours: an animation in
    // front repaints it many times a second, and computing the gradient each time costs more
    // than copying the picture.
    QImage m_painted;
    QColor m_paintedStart;
    QColor m_paintedEnd;
};

// The faint world picture ("main_background") over the gradient, drawn at 35 % opacity and
// filling the view while keeping its aspect ratio.
class WorldmapBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit WorldmapBackgroundView(QWidget *parent = nullptr);
    void loadBackgroundImage();
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_image;
};

// The popover container's backdrop: the gradient, the map over it, then the screen's
// content. Until it is shown it paints itself in the container colour.
class MainContainerView : public QWidget {
    Q_OBJECT

public:
    explicit MainContainerView(QWidget *parent = nullptr);

    PopoverBackgroundView *backgroundView() const { return m_backgroundView; }
    WorldmapBackgroundView *worldmapView() const { return m_worldmapView; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void installBackground();

    PopoverBackgroundView *m_backgroundView = nullptr;
    WorldmapBackgroundView *m_worldmapView = nullptr;
};

// A bar that shows the strength of a password: a fifth of the width per point of score, in
// red (below 2), orange (2), yellow (3) or green (4, 5).
class PasswordStrengthIndicator : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int strengthScore READ strengthScore WRITE setStrengthScore)

public:
    explicit PasswordStrengthIndicator(QWidget *parent = nullptr);

    int strengthScore() const { return m_strengthScore; }
    void setStrengthScore(int score);

    // The bar's colour for a score; none above 5.
    static std::optional<QColor> fillColor(int score);
    // The bar's width in a view `width` wide.
    static int fillWidth(double width, int score);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_strengthScore = 0;
};

// Shakes a widget sideways for 0.5 s to mark wrong input ("shakeAnimation").
void shake(QWidget &widget);

// Fills the view's background with `color`, or with none stops filling it, from the next turn
// of the main queue: a view still being set up takes it before it is first drawn. Nothing
// happens when the view is gone by then.
void setLayerBackgroundColor(QWidget &view, std::optional<QColor> color);
