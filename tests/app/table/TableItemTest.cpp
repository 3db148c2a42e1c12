// The settings tables' rows, their cell identifiers and the cell views that show them.
#include "app/ui/controls/CellTableView.h"
#include "app/ui/controls/GenericPopoverButton.h"
#include "app/ui/controls/TableItem.h"
#include "app/ui/controls/TableItemCell.h"
#include "app/ui/settings/CustomTableViewController.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace {

using Column = std::optional<TableColumnIdentifier>;

// Keeps the senders in order, so tests can check both how often a cell reported and which control
// it named. The pointers are not owned and are meant for comparison.
struct RecordingDelegate final : TableItemButtonDelegate {
    void buttonAction(QObject *sender) override { senders.push_back(sender); }
    std::vector<QObject *> senders;
};

// The texts become part of the cell identifiers, so they are fixed in both directions. Matching is
// exact: "datacolumn" fails on case and "DataColumn " on the trailing blank, and both give no
// column instead of a near match.
TEST(TableColumnIdentifier, RawValuesRoundTripAndOtherTextsGiveNone) {
    EXPECT_EQ(rawValue(TableColumnIdentifier::label), "LabelColumn");
    EXPECT_EQ(rawValue(TableColumnIdentifier::data), "DataColumn");
    const std::pair<QString, Column> cases[] = {{"LabelColumn", TableColumnIdentifier::label},
                                                {"DataColumn", TableColumnIdentifier::data},
                                                {"datacolumn", std::nullopt},
                                                {"", std::nullopt},
                                                {"DataColumn ", std::nullopt}};
    for (const auto &[raw, expected] : cases) {
        EXPECT_EQ(tableColumnIdentifierFromRawValue(raw), expected) << raw.toStdString();
    }
}

// The identifier is the column's text followed by the row's kind, as in "DataColumn" + "TextCell".
// A row bound to a column answers for that column and gives no value elsewhere, which leaves the
// other cell of its row empty.
TEST(TableItem, CellIdentifierJoinsTheColumnAndTheKindUnlessTheRowKeepsToAnotherColumn) {
    const auto label = TableColumnIdentifier::label;
    const auto data = TableColumnIdentifier::data;
    // Made without a column of its own, so it answers in whichever column it is asked about. One
    // object can serve several cases because asking does not change it.
    const auto feature = std::make_shared<FeatureTableItem>(1, "Block Ads", "No ads");
    struct Case {
        std::shared_ptr<TableItem> item;
        QString column;
        std::optional<QString> expected;
    } cases[] = {
        {std::make_shared<TableItemTextField>("Name"), "LabelColumn", "LabelColumnTextCell"},
        {std::make_shared<TableItemTextField>("Name"), "DataColumn", "DataColumnTextCell"},
        {std::make_shared<TableItemSection>("Head", label), "LabelColumn",
         "LabelColumnSectionCell"},
        {std::make_shared<TableItemSection>("Head", label), "DataColumn", std::nullopt},
        {std::make_shared<TableItemButton>("Go", nullptr, data), "LabelColumn", std::nullopt},
        {std::make_shared<TableItemButton>("Go", nullptr, data), "DataColumn",
         "DataColumnButtonCell"},
        {std::make_shared<TableItemBool>("On", true, nullptr, data), "LabelColumn", std::nullopt},
        {std::make_shared<TableItemBool>("On", true, nullptr, data), "DataColumn",
         "DataColumnCheckboxCell"},
        {feature, "LabelColumn", "LabelColumnFeatureItemCell"},
        {feature, "DataColumn", "DataColumnFeatureItemCell"},
        // Any other column works the same way: joined without a column, never with one.
        {feature, "OtherColumn", "OtherColumnFeatureItemCell"},
        {std::make_shared<TableItemBool>("On", true, nullptr, data), "OtherColumn", std::nullopt},
    };
    for (const Case &c : cases) {
        // The message adds the kind and the column, since the cases share this one line and a
        // failure would not show which row it came from.
        EXPECT_EQ(c.item->cellIdentifierFor(c.column), c.expected)
            << c.item->cellIdentifier().toStdString() << " in " << c.column.toStdString();
    }
}

// One cell is configured again and again, as when a table reuses it for other rows. A row of a
// kind it doesn't show must leave the earlier text in place.
TEST(TableItemCells, TextCellShowsTextAndSectionRowsAndIgnoresOtherRows) {
    TextFieldTableCellView cell;
    cell.configure(TableItemSection("Protection"));
    EXPECT_EQ(cell.textField()->text(), "Protection");
    cell.configure(TableItemTextField("Plan"));
    EXPECT_EQ(cell.textField()->text(), "Plan");
    cell.configure(TableItemBool("Switch", true));
    EXPECT_EQ(cell.textField()->text(), "Plan");
    // Without its text field a cell is still filled without harm.
    delete cell.textField();
    cell.configure(TableItemTextField("Gone"));
    // The accessor has to turn null once the field is deleted. Keeping the old address would make
    // configure() write to a dead widget.
    EXPECT_EQ(cell.textField(), nullptr);
}

// Filling a cell and using it both change the switch, but just the second may reach the delegate.
// Otherwise, showing a table would look like the user changing settings.
TEST(TableItemCells, CheckboxShowsTheValueAtOnceAndReportsOnlyTheUsersClicks) {
    RecordingDelegate delegate;
    CheckboxTableCellView cell;
    cell.resize(200, 30);
    cell.configure(TableItemBool("Kill switch", true, &delegate));
    EXPECT_TRUE(cell.button()->isChecked());
    // With a true value the knob must already stand at its target, with no move under way.
    // Animation stays enabled for later clicks, as the check of isAnimated() shows.
    EXPECT_FALSE(cell.button()->animations().contains("knobMoveAnimation"));
    EXPECT_EQ(cell.button()->knobPosition(), cell.button()->knobTarget());
    EXPECT_TRUE(cell.button()->isAnimated());
    EXPECT_EQ(cell.button()->accessibleName(), "Kill switch");
    // configure() has just switched the button on, yet nothing was reported.
    EXPECT_TRUE(delegate.senders.empty());

    cell.performClick();
    EXPECT_FALSE(cell.button()->isChecked());
    ASSERT_EQ(delegate.senders.size(), 1u);
    // The sender is the button inside the cell, not the cell itself.
    EXPECT_EQ(delegate.senders[0], cell.button());

    // A row without a delegate keeps the earlier target; a new delegate replaces it.
    cell.configure(TableItemBool("Other", false));
    // The new row brought no delegate, so this click still goes to the first one and its count
    // rises from 1 to 2.
    QTest::mouseClick(cell.button(), Qt::LeftButton);
    EXPECT_EQ(delegate.senders.size(), 2u);
    RecordingDelegate second;
    cell.configure(TableItemBool("Other", true, &second));
    // toggle() reaches the delegate just as a click does. The first count staying at 2 shows that
    // the old target was replaced, not joined by the new one.
    cell.button()->toggle();
    EXPECT_EQ(delegate.senders.size(), 2u);
    EXPECT_EQ(second.senders.size(), 1u);
}

// The lock depends on the feature's identifier, not on its value: the locked switch is disabled
// but still shows that the feature is on.
TEST(TableItemCells, FeatureCellShowsItsTextsAndLocksOnlyTheLockedFeature) {
    FeatureItemTableCellView cell;
    FeatureTableItem locked(FeatureItemTableCellView::lockedFeatureId, "Locked", "Always on");
    locked.setOn(true);
    cell.configure(locked);
    EXPECT_FALSE(cell.button()->isEnabled());
    EXPECT_TRUE(cell.button()->isChecked());
    EXPECT_EQ(cell.textField()->text(), "Locked");
    EXPECT_EQ(cell.descriptionTextField()->text(), "Always on");

    // The same cell showing another feature gets its switch back.
    cell.configure(FeatureTableItem(1, "Block Ads", "No ads"));
    // configure() has to set the enabled state for each feature it shows, not just disable it for
    // the locked one. Otherwise a reused cell would stay locked for "Block Ads".
    EXPECT_TRUE(cell.button()->isEnabled());
    EXPECT_FALSE(cell.button()->isChecked());
    EXPECT_EQ(cell.textField()->text(), "Block Ads");
    EXPECT_EQ(cell.descriptionTextField()->text(), "No ads");

    // Missing outlets are skipped; the rest is still filled.
    delete cell.descriptionTextField();
    delete cell.button();
    cell.configure(FeatureTableItem(4, "Block Online Tracking", "No tracking"));
    // The name is still written although the description and the switch are gone, so one missing
    // part does not end the filling early.
    EXPECT_EQ(cell.textField()->text(), "Block Online Tracking");
}

TEST(CellTableView, MakesRegisteredCellsAndFindsTheRowOfAControlInside) {
    CellTableView table;
    table.setColumns({{"NameColumn", "Name"}, {"ActionColumn", "Action"}});
    table.registerCellView("NameColumn", [] { return new TableCellView; });
    table.registerCellView("ActionColumn", [] { return new GenericPopoverButton; });
    // An identifier without a registered maker gives null, not an empty widget, so a data source
    // can return the result directly and leave the cell empty.
    EXPECT_EQ(table.makeView("Unknown"), nullptr);
    EXPECT_EQ(table.columnWithIdentifier("ActionColumn"), 1);
    EXPECT_EQ(table.columnWithIdentifier("Unknown"), -1);
    const QStringList names{"Home", "Cafe", "Airport"};
    // The three callbacks give the number of rows, the view for a column and row, and the height
    // of a row. A null view is allowed and leaves that cell empty.
    table.setDataSource({[&] { return int(names.size()); },
                         [&](const QString &column, int row) -> QWidget * {
                             // The middle row shows no pop-up.
                             if (column == "ActionColumn" && row == 1) return nullptr;
                             QWidget *view = table.makeView(column);
                             // The pop-up cells have no text field, so it is checked before use.
                             // Without that check, filling the action column would go through a
                             // null pointer.
                             if (auto *cell = qobject_cast<TableCellView *>(view);
                                 cell && cell->textField()) {
                                 cell->textField()->setText(names[row]);
                             }
                             return view;
                         },
                         [](int row) { return 30 + row; }});
    table.resize(400, 200);
    table.show();
    table.reloadData();
    ASSERT_EQ(table.numberOfRows(), 3);
    // Row 2 gets 30 + 2 = 32, which shows that the height callback receives the row's own index.
    EXPECT_EQ(table.rowHeight(2), 32);
    EXPECT_EQ(table.viewAt(1, 1), nullptr);
    auto *popup = qobject_cast<GenericPopoverButton *>(table.viewAt(2, 1));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->textField(), nullptr);
    // The button lies inside the cell view, so the table has to find the row through the parent
    // widgets. This is how a control's action can be traced to its row.
    EXPECT_EQ(table.rowForView(popup->popoverButton()), 2);
    EXPECT_EQ(table.rowForView(table.viewAt(0, 0)), 0);
    // A widget outside the table and a null pointer both give -1 instead of a wrong row.
    QWidget stranger;
    EXPECT_EQ(table.rowForView(&stranger), -1);
    EXPECT_EQ(table.rowForView(nullptr), -1);

    // A screen reader reaches the cell views themselves, row by row.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&table);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Table);
    // Three rows of two columns make six cells, less the empty one in the middle row. Counted row
    // by row, the children are Home and its pop-up, Cafe, then Airport and its pop-up, so index 4
    // is the last pop-up.
    ASSERT_EQ(accessible->childCount(), 5);
    EXPECT_EQ(accessible->child(4)->object(), popup);
    EXPECT_EQ(accessible->indexOfChild(accessible->child(4)), 4);
    EXPECT_EQ(accessible->child(5), nullptr);
}

// Tab order depends on the real focus chain, so the table stands between two buttons in a shown
// window. The test proves that focus enters the cells in row order and also leaves the table
// again.
TEST(CellTableView, TabGoesFromTheTableThroughTheCellsControlsToWhatFollows) {
    QWidget window;
    auto *before = new QPushButton("Before", &window);
    auto *table = new CellTableView(&window);
    auto *after = new QPushButton("After", &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    layout->addWidget(table);
    layout->addWidget(after);
    table->setColumns({{"DataColumn", QString()}});
    table->registerCellView("DataColumnCheckboxCell", [] { return new CheckboxTableCellView; });
    table->registerCellView("DataColumnPopupCell", [] { return new GenericPopoverButton; });
    table->setDataSource({[] { return 2; },
                          [table](const QString &column, int row) {
                              // The row picks the kind, so row 0 asks for "DataColumnCheckboxCell"
                              // and row 1 for "DataColumnPopupCell". Both must match a registered
                              // identifier, or the cell stays empty.
                              return table->makeView(column +
                                                     (row == 0 ? "CheckboxCell" : "PopupCell"));
                          },
                          nullptr});
    table->reloadData();
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window. Without one, focusWidget() can be null and the loop
    // below would send its keys to nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    std::vector<QWidget *> visited;
    // Four presses cover the whole path: the table, the switch in row 0, the button in row 1 and
    // the button after the table.
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    const auto *checkbox = qobject_cast<CheckboxTableCellView *>(table->viewAt(0, 0));
    const auto *popup = qobject_cast<GenericPopoverButton *>(table->viewAt(1, 0));
    ASSERT_TRUE(checkbox && popup);
    // The controls inside the cells are listed, not the cell views, so a cell that took focus
    // itself would add a stop and fail here.
    EXPECT_EQ(visited,
              (std::vector<QWidget *>{table, checkbox->button(), popup->popoverButton(), after}));
}

// Gives a test a way to fill the row list that the base class works from.
class ListedTable final : public CustomTableViewController {
public:
    void setItems(std::vector<std::shared_ptr<TableItem>> items) {
        // The rows are replaced before the reload, since the reload asks the controller for their
        // number and their cells.
        m_items = std::move(items);
        tableView()->reloadData();
    }
};

// The controller asks each row for its identifier in each column and lets the table make the view.
// A cell stays empty for three different reasons here: the row gives no identifier, no view is
// registered for it, or the view made can't be filled from a row.
TEST(CustomTableViewController, CellsComeFromTheRowsIdentifiersAndOnlyFillingViewsAreShown) {
    ListedTable page;
    CellTableView *table = page.tableView();
    table->setColumns({{"LabelColumn", "Label"}, {"DataColumn", "Data"}});
    for (const char *identifier : {"LabelColumnSectionCell", "LabelColumnTextCell"}) {
        table->registerCellView(identifier, [] { return new TextFieldTableCellView; });
    }
    // A view that can't fill itself from a row is never shown.
    table->registerCellView("DataColumnTextCell", [] { return new QLabel("stray"); });
    // The feature cell is registered for the data column alone. The feature row also gives
    // "LabelColumnFeatureItemCell", which has no maker here.
    table->registerCellView("DataColumnFeatureItemCell",
                            [] { return new FeatureItemTableCellView; });
    page.setItems({std::make_shared<TableItemSection>("Protection", TableColumnIdentifier::label),
                   std::make_shared<TableItemTextField>("Plan"),
                   std::make_shared<FeatureTableItem>(1, "Block Ads", "No ads")});

    EXPECT_EQ(page.numberOfRows(), 3);
    // The section row is taller than the text and feature rows, so the height follows from the
    // kind of row.
    EXPECT_EQ(table->rowHeight(0), 47);
    EXPECT_EQ(table->rowHeight(1), 22);
    EXPECT_EQ(table->rowHeight(2), 22);
    auto *section = qobject_cast<TextFieldTableCellView *>(table->viewAt(0, 0));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->textField()->text(), "Protection");
    // The section is bound to the label column and gives no identifier for this one.
    EXPECT_EQ(table->viewAt(0, 1), nullptr);
    EXPECT_NE(table->viewAt(1, 0), nullptr);
    // The row does give "DataColumnTextCell" and a label is made for it, but the controller drops
    // it because it is no cell view.
    EXPECT_EQ(table->viewAt(1, 1), nullptr);
    // Empty because nothing is registered under the identifier. The feature itself appears in the
    // data column below.
    EXPECT_EQ(table->viewAt(2, 0), nullptr);
    auto *feature = qobject_cast<FeatureItemTableCellView *>(table->viewAt(2, 1));
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(feature->textField()->text(), "Block Ads");
}

}  // namespace
