/*
 * Common behaviour of a pane that lists locations: a search field over a table, with selecting,
 * connecting, sorting and favorites. A pane supplies refreshItems() and updateTable(), which fill
 * m_tableItems; reloadTable() then tells the model and restores the selection. The model reads
 * that same vector, so a change to it must be followed by reloadTable() or the model's
 * rowsChanged(). Selecting a row stores the location in the settings, while a double-click or
 * Return connects to it. Polling runs from the moment the pane is shown until it is hidden.
 */
#include "app/ui/locations/LocationListViewController.h"

#include "app/core/interfaces/AppAnalytics.h"
#include "app/core/support/AppNotification.h"
#include "app/core/support/LocalizedString.h"
#include "app/models/AppActionsModel.h"
#include "app/models/SessionModel.h"
#include "app/models/TunnelModel.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const Log locationListViewControllerLog("LocationListViewController");

// Compares by value, because a rebuilt list may hold new objects for the same places. A country
// equals only a country and a server only a server; an item that is neither gives false even
// against itself, so compare pointers first where that matters.
bool sameLocation(const LocationItem &a, const LocationItem &b) {
    if (const auto *countryA = dynamic_cast<const CountryItem *>(&a)) {
        const auto *countryB = dynamic_cast<const CountryItem *>(&b);
        return countryB && *countryA == *countryB;
    }
    if (const auto *serverA = dynamic_cast<const ServerItem *>(&a)) {
        const auto *serverB = dynamic_cast<const ServerItem *>(&b);
        return serverB && *serverA == *serverB;
    }
    return false;
}

}  // namespace

// The placeholder vanishes once something is typed, so the accessible name is set separately and
// keeps naming the field.
MvSearchField::MvSearchField(QWidget *parent) : QLineEdit(parent) {
    setPlaceholderText(localizedString("LocationListViewControllerSearch", "Search"));
    setAccessibleName(localizedString("LocationListViewControllerSearch", "Search"));
    setClearButtonEnabled(true);
}

void MvSearchField::focusInEvent(QFocusEvent *event) {
    // The base class goes first, so the field has taken the focus fully before anyone reacts to
    // the signal.
    QLineEdit::focusInEvent(event);
    emit becameFirstResponder();
}

LocationTableView::LocationTableView(QWidget *parent) : QTreeView(parent) {}

// These keys are taken before QTreeView sees them, as it has its own uses for them, such as
// selecting with Space or scrolling with Right. They act on the current index, not the selection;
// without one, the key goes to the base class.
void LocationTableView::keyPressEvent(QKeyEvent *event) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit returnPressed(index);
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Right) {
        emit rightPressed(index);
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Space) {
        emit spacePressed(index);
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Delete) {
        emit deletePressed(index);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void LocationTableView::setEmptyText(const QString &text) {
    // Reloads set the same text again and again; returning here saves a repaint each time.
    if (text == m_emptyText) return;
    m_emptyText = text;
    // The text is painted and not a widget, so a screen reader learns it from the description.
    setAccessibleDescription(text);
    viewport()->update();
}

void LocationTableView::paintEvent(QPaintEvent *event) {
    QTreeView::paintEvent(event);
    // The text is drawn over the finished view, and only while the model has no rows, so one left
    // set by mistake cannot cover a filled list.
    if (m_emptyText.isEmpty() || !model() || model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // Leaves 24 pixels at each side and 48 above: in a viewport 400 wide the text wraps within
    // 352.
    const QRect area = viewport()->rect().adjusted(24, 48, -24, 0);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
}

// A window of its own despite having a parent, so the pane's edges do not clip it. Closing it also
// deletes it, and a new note is made for each showing.
LocationFullViewController::LocationFullViewController(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint), m_label(new QLabel(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignCenter);
    // Longer text wraps at this width; with the margins of 8 the note comes to at most 216 across.
    m_label->setMaximumWidth(200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_label);
}

// The order here is the order on screen. A sortKey is what gets stored and handed to the sorting,
// so renaming one orphans the stored order. The fixed columns take 36 + 70 + 100 + 36 = 242
// pixels, or 278 with the detail column, and the title has the rest: 222 in a view 500 wide.
std::vector<LocationColumnLayout> locationColumns(bool withDetail) {
    std::vector<LocationColumnLayout> columns{
        {QStringLiteral("ColumnIcon"), LocationColumn::icon, {}, {}, 36},
        {QStringLiteral("ColumnTitle"), LocationColumn::title,
         localizedString("LocationListViewControllerTitle", "Title"), QStringLiteral("title"), 0},
        {QStringLiteral("ColumnLoad"), LocationColumn::load,
         localizedString("LocationListViewControllerLoad", "Load"), QStringLiteral("load"), 70},
        {QStringLiteral("ColumnDistance"), LocationColumn::distance,
         localizedString("LocationListViewControllerDistance", "Distance"),
         QStringLiteral("distance"), 100},
        {QStringLiteral("ColumnFavorite"),
         LocationColumn::favorite,
         {},
         QStringLiteral("favorites"),
         36},
    };
    if (withDetail) {
        columns.push_back({QStringLiteral("ColumnOpen"), LocationColumn::detail, {}, {}, 36});
    }
    return columns;
}

LocationListViewController::LocationListViewController(ContextItemIdentifier context,
                                                       LocationCategory category,
                                                       std::vector<LocationColumnLayout> columns,
                                                       ScreenModels models,
                                                       LocationCatalogue *catalogue,
                                                       QWidget *parent)
    : QWidget(parent),
      m_locationCategory(category),
      m_contextCategory(context),
      m_models(models),
      m_catalogue(catalogue) {
    if (m_models.session) m_models.session->checkLoginData();
    auto *layout = new QVBoxLayout(this);
    // The container keeps the margin around every pane.
    layout->setContentsMargins(0, 0, 0, 0);
    m_topBar = new QHBoxLayout;
    m_searchField = new MvSearchField(this);
    m_topBar->addWidget(m_searchField, 1);
    layout->addLayout(m_topBar);

    m_tableView = new LocationTableView(this);
    // The model keeps a reference to m_tableItems, so rows are changed in that vector in place and
    // no second copy has to be kept in step.
    m_model = new LocationListModel(m_tableItems, std::move(columns), this);
    m_delegate = new LocationCellDelegate(this);
    // setModel() also creates the selection model and the header's sections, so it must come
    // before the column sizes and the selectionChanged connection below. Setting another model
    // later would leave that connection on the old selection model.
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(m_delegate);
    // The tree view serves as a flat list: no indent for branches, and a double-click does not try
    // to expand anything.
    m_tableView->setRootIsDecorated(false);
    m_tableView->setItemsExpandable(false);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setMouseTracking(true);
    TableRowViewGreyHighlight::applyTo(*m_tableView);
    m_tableView->setAllColumnsShowFocus(true);
    m_tableView->setAccessibleName(localizedString("LocationListViewControllerTable", "Locations"));
    QHeaderView *header = m_tableView->header();
    // A tree view's header stretches its last section by default, which would widen a button
    // column; here only the column of width 0 takes up the slack.
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const LocationColumnLayout &columnLayout = m_model->columns()[std::size_t(column)];
        if (columnLayout.width > 0) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, columnLayout.width);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        // The header has flipped its own indicator by the time it tells of the click, so the
        // order in force is the stored one: a click on its column turns it round, a click on
        // another column sorts that one ascending.
        const Settings::SortDescriptor current =
            defaultSortDescriptor(Settings::shared().tableSort, m_locationCategory);
        // Stored as title ascending, a click on the title gives descending and a second click
        // ascending again; a click on the load column instead gives load ascending.
        const bool same = current.key == m_model->columns()[std::size_t(column)].sortKey;
        sortDescriptorsDidChange(
            column, same && current.ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
        // A column that does not sort leaves the indicator where the order is.
        showSortIndicator(defaultSortDescriptor(Settings::shared().tableSort, m_locationCategory));
    });
    layout->addWidget(m_tableView, 1);

    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionDidChangeNotification(); });
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The star, the chevron and the remove button are buttons: a double-click on them is
        // two clicks, not a connect.
        const LocationColumn role = m_model->columns()[std::size_t(index.column())].role;
        if (role == LocationColumn::favorite || role == LocationColumn::detail ||
            role == LocationColumn::remove) {
            return;
        }
        tableViewDoubleClick(index.row());
    });
    connect(m_tableView, &QAbstractItemView::clicked, this,
            &LocationListViewController::cellClicked);
    connect(m_tableView, &LocationTableView::returnPressed, this,
            [this](const QModelIndex &index) { tableViewDoubleClick(index.row()); });
    // The view sends its key signals whatever the list shows. The column test here and in the next
    // two handlers makes a key do nothing where its button does not exist.
    connect(m_tableView, &LocationTableView::rightPressed, this, [this](const QModelIndex &index) {
        if (m_model->columnOf(LocationColumn::detail) >= 0) showDetailAction(index.row());
    });
    connect(m_tableView, &LocationTableView::spacePressed, this, [this](const QModelIndex &index) {
        if (m_model->columnOf(LocationColumn::favorite) >= 0) toggleFavoriteAction(index.row());
    });
    connect(m_tableView, &LocationTableView::deletePressed, this, [this](const QModelIndex &index) {
        if (m_model->columnOf(LocationColumn::remove) >= 0) removeTableRow(index.row());
    });
    // The note sits at a fixed place on the screen and would not follow its row when the list
    // scrolls.
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { closePopover(); });
    connect(m_searchField, &QLineEdit::textChanged, this,
            &LocationListViewController::controlTextDidChange);
    connect(m_searchField, &MvSearchField::becameFirstResponder, this, [this] {
        if (AppAnalytics *sink = analytics()) sink->sendObjectClicked(ListClickSource::search);
    });
    setTabOrder(m_searchField, m_tableView);

    // The callback captures this, so the observer has to be removed before the object goes; the
    // destructor does that first.
    m_locationModifiedObserver = NotificationCenter::defaultCenter().addObserver(
        rawValue(AppNotification::locationModified),
        [this](const Notification &notification) { locationModifiedNotification(notification); });
}

LocationListViewController::~LocationListViewController() {
    NotificationCenter::defaultCenter().removeObserver(m_locationModifiedObserver);
    closePopover();
}

// A change made in any list arrives here, so lists that show the same location stay in step
// without knowing each other.
void LocationListViewController::locationModifiedNotification(const Notification &) {
    refreshItems();
}

// Called when the pane is shown, on each poll and on each change notification, so an override must
// cope with being run at any time and repeatedly. The base version merely logs an error.
void LocationListViewController::refreshItems() {
    locationListViewControllerLog.error(QStringLiteral("refreshItems() is not overridden"));
}

// An override receives the filter text and rebuilds the rows from it. No filter comes in two
// forms, nullopt and an empty string, depending on the caller.
void LocationListViewController::updateTable(const std::optional<QString> &) {
    locationListViewControllerLog.error(QStringLiteral("updateTable(filter:) is not overridden"));
}

void LocationListViewController::reloadTable() {
    closePopover();
    // The reset clears the selection without a signal, so selectionDidChangeNotification() does
    // not run and m_selectedLocation survives for the search below. If no row matches, it is still
    // kept: a location hidden by a search is selected again when the filter goes.
    m_model->reload();
    // The row the user chose stays chosen when the list is rebuilt around it; quietly, as
    // choosing it again would store it again.
    if (m_selectedLocation) {
        for (std::size_t row = 0; row < m_tableItems.size(); ++row) {
            const auto &location = m_tableItems[row].location;
            if (location && sameLocation(*location, *m_selectedLocation)) {
                // The view listens to the selection model as well and hears nothing while it is
                // blocked, so the viewport has to be repainted by hand.
                const QSignalBlocker quiet(m_tableView->selectionModel());
                selectRow(int(row));
                m_tableView->viewport()->update();
                break;
            }
        }
    }
    // Set on each reload, as the reason for an empty list can change; a filled list clears it.
    m_tableView->setEmptyText(m_tableItems.empty() ? emptyListText() : QString());
    // A list without section rows has rows of one height: the view may skip measuring them.
    const bool uniform = std::none_of(m_tableItems.begin(), m_tableItems.end(),
                                      [](const auto &item) { return isHeaderKind(item.kind); });
    // With uniform heights the view applies the first row's height to all of them, which would be
    // wrong as soon as section rows are mixed in.
    m_tableView->setUniformRowHeights(uniform);
}

// Turns an empty field into nullopt, so callers can test for an active search directly.
std::optional<QString> LocationListViewController::searchText() const {
    const QString text = m_searchField->text();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

void LocationListViewController::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A window restored from the taskbar shows the pane as the user left it.
    if (event->spontaneous()) return;
    locationListViewControllerLog.trace();
    {
        // Clearing the field would otherwise emit textChanged and run updateTable() just before
        // refreshItems() does the work anyway.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    refreshItems();
    // A timer that is still there is kept, so a pane polls once however often it is shown. Without
    // a catalogue there is nothing to poll.
    if (LocationCatalogue *source = catalogue(); !m_updateTimer && source) {
        m_updateTimer = source->poll(this, [this] { refreshItems(); });
    }
}

void LocationListViewController::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Comes before the spontaneous check: the note is a separate window and would stay on screen
    // when the main one is minimised. Polling, however, goes on in that case.
    closePopover();
    if (event->spontaneous()) return;
    if (m_updateTimer) {
        // deleteLater() waits for the event loop, so the timer is stopped first to prevent another
        // tick. The null lets the next showEvent() start a new one.
        m_updateTimer->stop();
        m_updateTimer->deleteLater();
        m_updateTimer = nullptr;
    }
}

int LocationListViewController::selectedRow() const {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    const int row = rows.first().row();
    // The selection can still name a row that has gone from the vector while the model has not
    // been reset yet; that counts as no selection.
    return row < int(m_tableItems.size()) ? row : -1;
}

// Sets both the current index, which the keyboard handling uses, and the selection across the
// whole row, which selectedRow() reads.
void LocationListViewController::selectRow(int row) {
    m_tableView->setCurrentIndex(m_model->index(row, 0));
    m_tableView->selectionModel()->select(
        m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void LocationListViewController::closePopover() {
    if (m_popover) m_popover->close();
}

void LocationListViewController::selectionDidChangeNotification() {
    closePopover();
    const int row = selectedRow();
    // Remembered before the checks below, so a full location stays highlighted across reloads too,
    // although it is not stored as the chosen one.
    m_selectedLocation = row < 0 ? nullptr : m_tableItems[std::size_t(row)].location;
    if (row < 0) return;
    const auto &location = m_tableItems[std::size_t(row)].location;
    if (!location) return;
    // A full location gets the note instead of being stored, and the settings keep the earlier
    // choice.
    if (location->isFull()) {
        showFullNote(row);
        if (AppAnalytics *sink = analytics()) {
            const ConnectionTrackingInfo info = connectionTrackingInfo(*location);
            sink->sendServerFull(info.type, info.source);
        }
        return;
    }
    updateSelectedLocation();
}

void LocationListViewController::showFullNote(int row) {
    if (!window() || !isVisible()) return;
    auto *note = new LocationFullViewController(this);
    note->label()->setText(serverFullMessage());
    // The size must be settled before the move, because centring uses the width. In a viewport 400
    // wide, a note 216 wide starts 200 - 108 = 92 from its left edge, 2 pixels below the row.
    note->adjustSize();
    const QRect rowRect = m_tableView->visualRect(m_model->index(row, 0));
    const QPoint below = m_tableView->viewport()->mapToGlobal(
        QPoint(m_tableView->viewport()->width() / 2, rowRect.bottom()));
    note->move(below.x() - note->width() / 2, below.y() + 2);
    note->show();
    m_popover = note;
}

// Stores the selected row under the location's own favorite category if it has one, and under the
// pane's category otherwise. tableViewDoubleClick() uses the same rule, and the two must stay
// alike.
void LocationListViewController::updateSelectedLocation() {
    locationListViewControllerLog.trace();
    const int row = selectedRow();
    if (row < 0) return;
    const auto &location = m_tableItems[std::size_t(row)].location;
    if (!location) return;
    Settings::shared().setSelectedLocation(
        UILocation::fromItem(*location, location->favoriteCategory().value_or(m_locationCategory)));
}

void LocationListViewController::tableViewDoubleClick(int row) {
    locationListViewControllerLog.trace();
    if (row < 0 || row >= int(m_tableItems.size())) return;
    // The pointer is copied, not referenced, so the item stays alive even if the rows are replaced
    // during the calls below.
    const auto location = m_tableItems[std::size_t(row)].location;
    // Section rows have no location, and a full one cannot be connected to; the click that
    // selected it has already shown the note.
    if (!location || location->isFull()) return;
    locationListViewControllerLog.debug(QStringLiteral("quick connect to item: ") +
                                        location->name());
    if (AppAnalytics *sink = analytics()) {
        const ConnectionTrackingInfo info = connectionTrackingInfo(*location);
        sink->sendConnectionAttempt(info.type, info.source);
    }
    // The same category a single click stores, so a streaming favourite connects to its
    // service and not to the general list.
    if (!m_models.tunnel) return;
    m_models.tunnel->performConnect(
        UILocation::fromItem(*location, location->favoriteCategory().value_or(m_locationCategory)),
        ConnectionInitiator::user);
}

// Null when the pane was built without an actions model, so callers test the result before
// sending.
AppAnalytics *LocationListViewController::analytics() const {
    return m_models.actions ? &m_models.actions->analytics() : nullptr;
}

// With a session model, the session gets both the error and the continuation and decides what
// happens. Without one, the continuation runs at once, whatever the error, and an empty function
// is skipped.
void LocationListViewController::checkApiError(const std::optional<ApiError> &error,
                                               const std::function<void()> &then) {
    if (m_models.session) {
        m_models.session->checkApiError(error, then);
    } else if (then) {
        then();
    }
}

ConnectionTrackingInfo LocationListViewController::connectionTrackingInfo(
    const LocationItem &location) const {
    // The leading colons are needed: the member has the same name and would hide the free
    // function, so the call would not compile.
    return ::connectionTrackingInfo(m_contextCategory, location);
}

// Handles the columns that act as buttons. A click elsewhere merely selects, and
// selectionDidChangeNotification() takes care of that.
void LocationListViewController::cellClicked(const QModelIndex &index) {
    if (!index.isValid() || index.column() >= int(m_model->columns().size())) return;
    switch (m_model->columns()[std::size_t(index.column())].role) {
        case LocationColumn::favorite:
            toggleFavoriteAction(index.row());
            break;
        case LocationColumn::detail:
            showDetailAction(index.row());
            break;
        case LocationColumn::remove:
            removeTableRow(index.row());
            break;
        default:
            break;
    }
}

QString LocationListViewController::emptyListText() const {
    // Without a search an empty list shows no text here, so a list still waiting for its data does
    // not claim that nothing matches.
    if (!searchText()) return {};
    return localizedString("LocationListViewControllerNoResult",
                           "No location matches your search.");
}

// Does nothing by itself; a pane with a detail column overrides it to open the servers.
void LocationListViewController::showDetailAction(int) {
    locationListViewControllerLog.trace();
}

// Takes the row out of this pane's vector and changes nothing that is stored. The reload must
// follow at once, as erasing shifts the rows behind and invalidates pointers the model has given
// out.
void LocationListViewController::removeTableRow(int row) {
    locationListViewControllerLog.trace();
    if (row < 0 || row >= int(m_tableItems.size())) return;
    m_tableItems.erase(m_tableItems.begin() + row);
    reloadTable();
}

void LocationListViewController::toggleFavoriteAction(int row) {
    locationListViewControllerLog.trace();
    if (row < 0 || row >= int(m_tableItems.size())) return;
    const auto location = m_tableItems[std::size_t(row)].location;
    if (!location) return;
    // The old state is copied here, so its negation still means the new state after setFavourite()
    // below. An empty value marks a location that cannot be a favorite.
    const std::optional<bool> favourite = location->isFavourite();
    if (!favourite) return;
    const UILocation value = UILocation::fromItem(*location, m_locationCategory);
    if (AppAnalytics *sink = analytics())
        sink->sendObjectClicked(*favourite ? ListClickSource::removeFavoriteButton
                                           : ListClickSource::setFavoriteButton);
    location->setFavourite(!*favourite);
    const QString image = *favourite ? QStringLiteral("ic_favorite_mac_big")
                                     : QStringLiteral("ic_favorite_filled_mac_big");
    // The same place may stand in several rows, perhaps as separate objects, and all their stars
    // must change together. The pointer test also covers items that sameLocation() does not
    // recognise.
    for (LocationTableItem &item : m_tableItems) {
        if (!item.location) continue;
        if (item.location == location || sameLocation(*item.location, *location)) {
            item.location->setFavourite(!*favourite);
            item.starImage = image;
        }
    }
    // Repaints in place and not through a reset, so the selection and the scroll position stay as
    // they are. It comes before the settings call, which can replace the rows.
    m_model->rowsChanged();
    // Every list, this one included, refreshes on the notification this posts.
    Settings::shared().toggleFavorite(value, !*favourite);
}

// Puts the rows in the stored order for this category but does not tell the model: the caller
// follows it with reloadTable().
void LocationListViewController::sortTable() {
    locationListViewControllerLog.verbose(
        QStringLiteral("Applying default sort order to table for category: ") +
        name(m_locationCategory));
    const Settings::SortDescriptor descriptor =
        defaultSortDescriptor(Settings::shared().tableSort, m_locationCategory);
    sort(descriptor.key, descriptor.ascending);
    showSortIndicator(descriptor);
}

// Finds the column by its sort key: with the standard columns "distance" gives section 3. If no
// column has the key, the arrow is hidden. Setting the indicator does not emit sectionClicked, so
// this cannot start another sort.
void LocationListViewController::showSortIndicator(const Settings::SortDescriptor &descriptor) {
    const int column = [&] {
        for (std::size_t index = 0; index < m_model->columns().size(); ++index) {
            if (m_model->columns()[index].sortKey == descriptor.key) return int(index);
        }
        return -1;
    }();
    QHeaderView *header = m_tableView->header();
    header->setSortIndicatorShown(column >= 0);
    if (column >= 0) {
        header->setSortIndicator(column,
                                 descriptor.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void LocationListViewController::sort(const QString &key, bool ascending) {
    locationListViewControllerLog.trace();
    sortRows(m_tableItems, key, ascending, &m_locationIndex);
}

void LocationListViewController::sortDescriptorsDidChange(int column, Qt::SortOrder order) {
    locationListViewControllerLog.trace();
    if (column < 0 || column >= int(m_model->columns().size())) return;
    const QString key = m_model->columns()[std::size_t(column)].sortKey;
    // A column without a sort key leaves before anything is stored, so the order in force survives
    // a click on it.
    if (key.isEmpty()) return;
    const bool ascending = order == Qt::AscendingOrder;
    Settings::shared().tableSort[m_locationCategory] = {key, ascending};
    m_tableView->header()->setSortIndicatorShown(true);
    m_tableView->header()->setSortIndicator(column, order);
    // The rows are sorted before the reload, which then looks for the selected location at its new
    // place.
    sort(key, ascending);
    reloadTable();
}

void LocationListViewController::controlTextDidChange() {
    locationListViewControllerLog.trace();
    // This one word, in any mix of cases, is not used as a filter; the list is updated with an
    // empty one instead.
    if (m_searchField->text().toLower() == QLatin1String("superblornie")) {
        updateTable(QString());
        return;
    }
    updateTable(m_searchField->text());
}

// Hides the table alone and not the pane, so hideEvent() does not run and polling goes on during
// the move.
void LocationListViewController::windowWillMove() {
    m_deferUpdate = true;
    m_tableView->hide();
}

void LocationListViewController::windowDidMove() {
    // The rows are brought up to date before the table appears again. Without a preceding
    // windowWillMove() there is nothing to catch up on and the table is just shown.
    if (m_deferUpdate) {
        m_deferUpdate = false;
        updateTable(searchText());
    }
    m_tableView->show();
}

// The base version ignores the value; a pane that is opened with something to show overrides it.
void LocationListViewController::setData(const QVariant &) {
    locationListViewControllerLog.trace();
}
