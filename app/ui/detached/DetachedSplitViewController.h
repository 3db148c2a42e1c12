#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/detached/AdvancedLeftViewController.h"
#include "app/ui/detached/AdvancedRightContainerViewController.h"
#include "app/ui/locations/LocationRows.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QSplitter;

// The detached window's content: the sidebar on the left, the pane container on the right.
// Makes each pane once, on first use, and keeps it for the window's life.
class DetachedSplitViewController final : public QWidget, public ContextSelectionDelegate {
    Q_OBJECT

public:
    // Makes the pane of a name ("AdvancedFavoritesViewController"); null for an unknown one.
    using PaneFactory = std::function<QWidget *(const QString &identifier, QWidget *parent)>;

    explicit DetachedSplitViewController(ScreenModels models, LocationCatalogue *catalogue,
                                         QWidget *parent = nullptr);

    AdvancedLeftViewController *sideViewController() const { return m_sideViewController; }
    AdvancedRightContainerViewController *contentViewController() const {
        return m_contentViewController;
    }
    QSplitter *splitView() const { return m_splitView; }
    ContextItemIdentifier selectItem() const { return m_selectItem; }
    void setSelectItem(ContextItemIdentifier item) { m_selectItem = item; }
    // The cached pane of a name, if it was made.
    QWidget *cachedController(const QString &identifier) const;
    // The rules tabs plug in here when they come.
    void setPaneFactory(PaneFactory factory) { m_paneFactory = std::move(factory); }

    void showContent(ContextItemIdentifier item, const QVariant &object = {});
    void showRightContent(const QString &identifier, const QVariant &object);
    void didChangeContext(ContextItemIdentifier item) override;
    void windowWillMove();
    void windowDidMove();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QSplitter *m_splitView;
    AdvancedLeftViewController *m_sideViewController;
    AdvancedRightContainerViewController *m_contentViewController;
    ContextItemIdentifier m_selectItem = ContextItemIdentifier::countryList;
    QHash<QString, QPointer<QWidget>> m_contentControllerCache;
    PaneFactory m_paneFactory;
    bool m_appeared = false;
};

// The panes this window knows: the five location lists.
QWidget *makeLocationPane(const QString &identifier, ScreenModels models,
                          LocationCatalogue *catalogue, QWidget *parent);
