#pragma once

#include <QObject>
#include <QRect>
#include <functional>

class QWidget;

// The window that holds the popover's container: shown under (or above) the tray item,
// closed when the user clicks elsewhere or presses Escape. The desktop's implementation is
// PopoverWindow; tests use TestPopover.
class Popover : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Popover() override = default;

    // The popover's content; the popover takes ownership.
    virtual void setContent(QWidget *content) = 0;
    virtual QWidget *content() const = 0;

    virtual bool isShown() const = 0;
    // Shows the popover anchored at the tray item's place in screen coordinates; an empty
    // anchor places it at the pointer. It is kept inside the screen's available area.
    virtual void showAnchored(const QRect &anchor) = 0;
    // Shows the popover as a small normal window, for desktops without a tray.
    virtual void showAsWindow() = 0;
    // Asks the popover to close: `shouldClose` may refuse.
    virtual void performClose() = 0;
    // Closes without asking.
    virtual void close() = 0;
    // Whether the popover has just closed because another window took the focus: a click on
    // the tray item that caused it must not open the popover again at once.
    virtual bool closedByDeactivationJustNow() const = 0;

    // Consulted by every close request except close(); answers whether to close.
    std::function<bool()> shouldClose;

signals:
    void shown();
    void closed();
};
