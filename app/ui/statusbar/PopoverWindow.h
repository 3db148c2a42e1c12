#pragma once

#include "app/ui/statusbar/Popover.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

// Where the popover goes: centred under the tray item, or above it when the item sits in the
// lower half of the screen (a panel at the bottom); at the pointer when the item's place is
// unknown; always inside the screen's available area.
QRect popoverFrame(const QSize &popover, const QRect &anchor, const QPoint &pointer,
                   const QRect &available);

// The popover on the desktop: a frameless top-level tool window that stays on top (not a
// Qt::Popup, which Qt leaves out of the accessibility tree). It closes when another window
// takes the focus and on Escape; on a desktop without a tray it is a small normal window.
class PopoverWindow final : public Popover {
    Q_OBJECT

public:
    explicit PopoverWindow(QObject *parent = nullptr);
    ~PopoverWindow() override;

    void setContent(QWidget *content) override;
    QWidget *content() const override { return m_content; }
    bool isShown() const override;
    void showAnchored(const QRect &anchor) override;
    void showAsWindow() override;
    void performClose() override;
    void close() override;
    bool closedByDeactivationJustNow() const override;

    QWidget *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void prepare(bool asWindow);
    void present();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_content;
    bool m_asWindow = false;
    bool m_closing = false;
    QElapsedTimer m_deactivationClose;
    // With QUORLIN_TRACE_FIRST_PAINT set, the end of the first paint after each show is
    // printed for the start-up benchmark.
    const bool m_traceFirstPaint;
    bool m_firstPaintPending = false;
};
