#pragma once

#include "app/core/location/LocationItem.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class DetachedSplitViewController;
class QVBoxLayout;

// The right-hand side of the detached window: shows one pane at a time (a location list, and
// later the rules tabs) and steps between the countries and the servers of one country.
class AdvancedRightContainerViewController final : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedRightContainerViewController(QWidget *parent = nullptr);

    QWidget *currentSubviewController() const { return m_currentSubviewController; }
    // The split controller the container sits in, when it sits in one.
    DetachedSplitViewController *splitController() const;
    void setSplitController(DetachedSplitViewController *split);

    // Replaces the shown pane, also by itself (it is hidden and shown again); the previous one
    // stays alive with whoever caches it.
    void showViewController(QWidget *controller);
    void showCountrySelection();
    void showServerSelection(const std::shared_ptr<LocationItem> &country);
    void windowWillMove();
    void windowDidMove();

private:
    QVBoxLayout *m_stackView;
    QPointer<QWidget> m_currentSubviewController;
    QPointer<DetachedSplitViewController> m_splitController;
    // The shown list's requests for another pane, cut when it is replaced.
    QList<QMetaObject::Connection> m_paneRequests;
};
