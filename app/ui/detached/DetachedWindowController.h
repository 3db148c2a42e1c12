#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/locations/LocationRows.h"

#include <QVariant>
#include <QWidget>
#include <optional>

class DetachedSplitViewController;
class LocationCatalogue;

// The detached location-browsing window: a normal top-level window with a taskbar entry,
// holding the sidebar and the pane it selects.
class DetachedWindowController : public QWidget {
    Q_OBJECT

public:
    // `catalogue` (the lists' data) outlives the window; none shows empty lists.
    explicit DetachedWindowController(ScreenModels models, LocationCatalogue *catalogue,
                                      QWidget *parent = nullptr);

    DetachedSplitViewController *splitViewController() const { return m_split; }
    // The pane to show: the one the window opens on, or, once open, the one it switches to.
    void selectItem(ContextItemIdentifier item);
    std::optional<ContextItemIdentifier> selectedItem() const;
    void showContent(ContextItemIdentifier item, const QVariant &object = {});

    // Around a move of the window with animation: the lists pause while it runs.
    virtual void windowWillMove();
    virtual void windowDidMove();

signals:
    // The window is closing, by the user or by the program.
    void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    DetachedSplitViewController *m_split;
};
