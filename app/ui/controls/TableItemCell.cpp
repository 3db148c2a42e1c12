/*
 * Fills table cells from rows and passes the user's switch changes to the row's delegate. Each
 * configure() casts the row to the kind it needs and leaves its own part undone when the kind
 * differs; the switch cells run their base's configure() first, so a feature row passes through
 * the button, checkbox and feature steps in turn. The button step stores the delegate in m_target,
 * which the toggled() handler calls later.
 */
#include "app/ui/controls/TableItemCell.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

TableCellView::TableCellView(QWidget *parent)
    : QWidget(parent), m_textField(new QLabel(this)), m_layout(new QHBoxLayout(this)) {
    m_layout->setContentsMargins(6, 0, 6, 0);
    m_layout->addWidget(m_textField, 1);
}

TextFieldTableCellView::TextFieldTableCellView(QWidget *parent) : TableCellView(parent) {}

void TextFieldTableCellView::configure(const TableItem &item) {
    // Section rows pass this cast too, since they derive from the text row.
    const auto *row = dynamic_cast<const TableItemTextField *>(&item);
    if (!row) return;
    if (textField()) textField()->setText(row->title());
}

ButtonTableCellView::ButtonTableCellView(QWidget *parent) : TableCellView(parent) {
    auto *button = new SwitchButton(this);
    cellLayout()->addWidget(button, 0, Qt::AlignVCenter);
    setButton(button);
}

void ButtonTableCellView::setButton(SwitchButton *button) {
    m_button = button;
    connectButton();
}

void ButtonTableCellView::connectButton() {
    if (!m_button) return;
    // A screen reader's Toggle and a click both come as toggled(); the cell's own filling
    // doesn't count as the user's choice.
    connect(m_button, &QAbstractButton::toggled, this, [this, button = m_button.data()] {
        // The captured pointer is compared with the current outlet, so a switch that was replaced
        // but still exists no longer reports.
        if (m_isConfiguring || !m_target || button != m_button) return;
        m_target->buttonAction(button);
    });
}

void ButtonTableCellView::performClick() {
    if (m_button) m_button->click();
}

void ButtonTableCellView::configure(const TableItem &item) {
    const auto *row = dynamic_cast<const TableItemButton *>(&item);
    if (!row) return;
    if (m_button) m_button->setAccessibleName(row->title());
    // The pointer is kept without ownership, so the delegate must live as long as the switch can
    // report to it.
    if (row->delegate()) m_target = row->delegate();
}

void ButtonTableCellView::showState(bool isOn) {
    if (!m_button) return;
    // setChecked() emits toggled() before it returns, so the flag has to be up around the call.
    m_isConfiguring = true;
    m_button->setChecked(isOn);
    m_isConfiguring = false;
}

CheckboxTableCellView::CheckboxTableCellView(QWidget *parent) : ButtonTableCellView(parent) {}

void CheckboxTableCellView::configure(const TableItem &item) {
    ButtonTableCellView::configure(item);
    const auto *row = dynamic_cast<const TableItemBool *>(&item);
    if (!row || !button()) return;
    // Must come before showState(), as the switch reads this setting while its state changes.
    // Animation is on afterwards, whatever it was before, so the user's own clicks slide the knob.
    button()->setAnimated(false);
    showState(row->isOn());
    button()->setAnimated(true);
}

FeatureItemTableCellView::FeatureItemTableCellView(QWidget *parent)
    : CheckboxTableCellView(parent) {
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 4, 0, 4);
    texts->setSpacing(2);
    // The title leaves the base's horizontal layout for a vertical one, which then goes in at
    // index 0, ahead of the switch, and takes the spare width.
    cellLayout()->removeWidget(textField());
    texts->addWidget(textField());
    QFont bold = textField()->font();
    bold.setBold(true);
    textField()->setFont(bold);
    auto *description = new QLabel(this);
    description->setWordWrap(true);
    description->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(description);
    cellLayout()->insertLayout(0, texts, 1);
    m_descriptionTextField = description;
}

void FeatureItemTableCellView::configure(const TableItem &item) {
    CheckboxTableCellView::configure(item);
    const auto *row = dynamic_cast<const FeatureTableItem *>(&item);
    if (!row) return;
    // Set on every fill: a reused cell must not keep the lock of the row it showed before.
    if (button()) button()->setEnabled(row->id() != lockedFeatureId);
    // The button and checkbox steps use the title just as the switch's accessible name, so the
    // visible text is set here.
    if (textField()) textField()->setText(row->title());
    if (m_descriptionTextField) m_descriptionTextField->setText(row->description());
    if (button()) button()->setAccessibleDescription(row->description());
}
