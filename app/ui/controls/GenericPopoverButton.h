#pragma once

#include "app/ui/controls/TableItemCell.h"

#include <QComboBox>

// A table cell holding a pop-up button; the table that uses it fills the pop-up.
class GenericPopoverButton : public TableCellView {
    Q_OBJECT
public:
    explicit GenericPopoverButton(QWidget *parent = nullptr);

    QComboBox *popoverButton() const { return m_popoverButton; }

private:
    QComboBox *m_popoverButton;
};
