#include "app/ui/controls/GenericPopoverButton.h"

#include <QHBoxLayout>

GenericPopoverButton::GenericPopoverButton(QWidget *parent)
    : TableCellView(parent), m_popoverButton(new QComboBox(this)) {
    // The pop-up is the whole cell: the text field has no place here.
    cellLayout()->removeWidget(textField());
    delete textField();
    cellLayout()->setContentsMargins(2, 1, 2, 1);
    cellLayout()->addWidget(m_popoverButton, 1);
}
