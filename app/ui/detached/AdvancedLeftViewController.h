#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/locations/LocationRows.h"

#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <optional>
#include <vector>

class QPushButton;
class QStandardItemModel;

// Told when the user picks another sidebar entry.
class ContextSelectionDelegate {
public:
    virtual ~ContextSelectionDelegate() = default;
    virtual void didChangeContext(ContextItemIdentifier item) = 0;
};

// An entry of the sidebar that shows a pane.
struct OutlineView {
    QString name;
    QString iconName;
    int badgeCount = 0;
    std::optional<ContextItemIdentifier> identifier;
};

struct OutlineSection {
    QString name;
    std::vector<OutlineView> items;
};

// The sidebar's sections: "Select server" with favourites, all servers, downloading and
// streaming; "Protection" with the rules.
std::vector<OutlineSection> outlineSections();
// What a click on an entry reports to analytics.
ObjectClickedSource clickSource(std::optional<ContextItemIdentifier> item);

// A tree without disclosure triangles: the sections are always open.
class OutlineViewNoDisclosureIcon final : public QTreeView {
    Q_OBJECT

public:
    explicit OutlineViewNoDisclosureIcon(QWidget *parent = nullptr);
};

// The sidebar of the detached window.
class AdvancedLeftViewController final : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedLeftViewController(ScreenModels models, QWidget *parent = nullptr);

    const std::vector<OutlineSection> &sections() const { return m_outlineSections; }
    OutlineViewNoDisclosureIcon *outlineView() const { return m_outlineView; }
    QPushButton *referFriend() const { return m_referFriend; }
    void setContextSelectionDelegate(ContextSelectionDelegate *delegate) {
        m_contextSelectionDelegate = delegate;
    }
    void setInitialSelection(std::optional<ContextItemIdentifier> item) {
        m_initialSelection = item;
    }

    // Selects the entry of that pane, and tells the delegate as a click would; nothing when no
    // entry has it.
    void selectItem(ContextItemIdentifier item);
    // Selects it without telling the delegate: for whoever shows the pane itself.
    void selectItemQuietly(ContextItemIdentifier item);
    // The pane of the selected entry, if one is selected.
    std::optional<ContextItemIdentifier> selectedItem() const;
    void itemClickedAction(const QModelIndex &index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void outlineViewSelectionDidChange();

    ScreenModels m_models;
    std::vector<OutlineSection> m_outlineSections;
    OutlineViewNoDisclosureIcon *m_outlineView;
    QStandardItemModel *m_model;
    QPushButton *m_referFriend;
    ContextSelectionDelegate *m_contextSelectionDelegate = nullptr;
    std::optional<ContextItemIdentifier> m_initialSelection;
    bool m_quiet = false;
};
