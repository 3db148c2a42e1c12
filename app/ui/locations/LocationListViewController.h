#pragma once

#include "app/models/ScreenModels.h"
#include "app/ui/controls/AdvancedRightViewController.h"
#include "app/ui/locations/LocationListModel.h"
#include "app/ui/locations/LocationRows.h"
#include "platform/runtime/NotificationCenter.h"

#include <QLineEdit>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <optional>

class AdvancedRightContainerViewController;
class AppAnalytics;
class QLabel;
class QTimer;

// The search box of a location list; says when it takes the focus.
class MvSearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit MvSearchField(QWidget *parent = nullptr);

signals:
    void becameFirstResponder();

protected:
    void focusInEvent(QFocusEvent *event) override;
};

// The table of a location list: Return connects as a double-click does, Right opens a row,
// Space toggles its star and Delete removes it, where the list has those buttons.
class LocationTableView final : public QTreeView {
    Q_OBJECT

public:
    explicit LocationTableView(QWidget *parent = nullptr);

    // Shown in the middle of the list while it has no rows; also its accessible description.
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString &text);

signals:
    void returnPressed(const QModelIndex &index);
    void rightPressed(const QModelIndex &index);
    void spacePressed(const QModelIndex &index);
    void deletePressed(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_emptyText;
};

// The note beside a full server.
class LocationFullViewController final : public QWidget {
    Q_OBJECT

public:
    explicit LocationFullViewController(QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// The base of every location list of the detached window: the table and its rows, the
// search, the sort order per category, the full note, quick connect by double-click, the
// star, the periodic refresh and the pause while the window moves. A list loads its
// locations in refreshItems() and turns them into rows in updateTable().
class LocationListViewController : public QWidget, public AdvancedRightViewController {
    Q_OBJECT

public:
    ~LocationListViewController() override;

signals:
    // The user asked for another pane; the window's container, while it shows this list,
    // decides what comes next.
    void serverSelectionRequested(const std::shared_ptr<LocationItem> &country);
    void countrySelectionRequested();

public:
    LocationRows &tableItems() { return m_tableItems; }
    const LocationRows &tableItems() const { return m_tableItems; }
    // The entries the rows come from, for a list that searches and sorts many of them.
    LocationListIndex &locationIndex() { return m_locationIndex; }
    const LocationListIndex &locationIndex() const { return m_locationIndex; }
    LocationCategory locationCategory() const { return m_locationCategory; }
    ContextItemIdentifier contextCategory() const { return m_contextCategory; }
    bool deferUpdate() const { return m_deferUpdate; }
    LocationTableView *tableView() const { return m_tableView; }
    MvSearchField *searchField() const { return m_searchField; }
    LocationListModel *model() const { return m_model; }
    LocationCellDelegate *cellDelegate() const { return m_delegate; }
    LocationFullViewController *popover() const { return m_popover; }
    QTimer *updateTimer() const { return m_updateTimer; }

    virtual void locationModifiedNotification(const Notification &notification);
    virtual void selectionDidChangeNotification();
    virtual void refreshItems();
    virtual void updateTable(const std::optional<QString> &filter);
    virtual void tableViewDoubleClick(int row);
    virtual ConnectionTrackingInfo connectionTrackingInfo(const LocationItem &location) const;
    virtual void updateSelectedLocation();
    virtual void showDetailAction(int row);
    virtual void removeTableRow(int row);
    void toggleFavoriteAction(int row);
    // What the list says while it shows no rows: that the search found nothing; nothing while
    // the first answer is on its way.
    virtual QString emptyListText() const;

    // Sorts by the order stored for the list's category (by title ascending without one).
    void sortTable();
    void sort(const QString &key, bool ascending);
    // A click on a column header: stores the order for the category and applies it.
    void sortDescriptorsDidChange(int column, Qt::SortOrder order);
    // The search field's text changed.
    void controlTextDidChange();
    // The text the search field holds, none when empty.
    std::optional<QString> searchText() const;

    // AdvancedRightViewController
    void windowWillMove() override;
    void windowDidMove() override;
    void setData(const QVariant &object) override;

    // The row index shown at `row`, or none.
    int selectedRow() const;
    void selectRow(int row);

protected:
    LocationListViewController(ContextItemIdentifier context, LocationCategory category,
                               std::vector<LocationColumnLayout> columns, ScreenModels models,
                               LocationCatalogue *catalogue, QWidget *parent);

    // None shows nothing.
    LocationCatalogue *catalogue() const { return m_catalogue; }
    // Null without an actions model: the clicks go nowhere.
    AppAnalytics *analytics() const;
    // The session's handling of a service error, then `then`; without a session model only
    // `then`.
    void checkApiError(const std::optional<ApiError> &error, const std::function<void()> &then);
    // Puts the rebuilt rows on screen.
    void reloadTable();
    // A layout for a subclass's controls above the search field (the back button).
    class QHBoxLayout *topBar() const {
        return m_topBar;
    }

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    LocationCategory m_locationCategory;

private:
    void cellClicked(const QModelIndex &index);
    // The header's arrow on the column of the order, none when no column sorts by its key.
    void showSortIndicator(const Settings::SortDescriptor &descriptor);
    void closePopover();
    void showFullNote(int row);

    LocationRows m_tableItems;
    LocationListIndex m_locationIndex;
    ContextItemIdentifier m_contextCategory;
    ScreenModels m_models;
    // The service's countries and servers: data the lists read, kept apart from the models,
    // whose calls are the program's.
    LocationCatalogue *m_catalogue;
    bool m_deferUpdate = false;
    QPointer<LocationFullViewController> m_popover;
    QTimer *m_updateTimer = nullptr;
    LocationTableView *m_tableView = nullptr;
    MvSearchField *m_searchField = nullptr;
    class QHBoxLayout *m_topBar = nullptr;
    LocationListModel *m_model = nullptr;
    LocationCellDelegate *m_delegate = nullptr;
    // The location of the row the user chose last, found again after every rebuild.
    std::shared_ptr<LocationItem> m_selectedLocation;
    NotificationCenter::ObserverId m_locationModifiedObserver = 0;
};

// The columns of a list of countries or servers.
std::vector<LocationColumnLayout> locationColumns(bool withDetail);
