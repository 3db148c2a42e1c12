#pragma once

#include <QWidget>
#include <optional>

// The pane the detached location window shows.
enum class ContextItemIdentifier {
    favorites = 0,
    countryList = 1,
    serverList = 2,
    downloading = 3,
    streaming = 4,
    contentBlocker = 5,
    smartRules = 6,
    referFriend = 7,
};

// The detached location-browsing window: a normal top-level window with a taskbar entry.
// Its lists come later; until then it names the pane it stands on.
class DetachedWindowController : public QWidget {
    Q_OBJECT

public:
    explicit DetachedWindowController(QWidget *parent = nullptr);

    // The pane to show; the window opens on it.
    void selectItem(ContextItemIdentifier item);
    std::optional<ContextItemIdentifier> selectedItem() const { return m_selectedItem; }
    void showContent(ContextItemIdentifier item);

    // Around a move of the window with animation.
    virtual void windowWillMove() {}
    virtual void windowDidMove() {}

signals:
    // The window is closing, by the user or by the program.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::optional<ContextItemIdentifier> m_selectedItem;
    class QLabel *m_paneLabel = nullptr;
};
