#pragma once

#include "app/ui/controls/SwitchButton.h"
#include "app/ui/controls/TableItem.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

// A cell view that fills itself from a row.
class TableItemCell {
public:
    virtual ~TableItemCell() = default;
    virtual void configure(const TableItem &item) = 0;
};

// A table's cell: a text field at its leading edge. The outlets are weak and may be cleared;
// every fill skips an outlet that is not there.
class TableCellView : public QWidget {
    Q_OBJECT
public:
    explicit TableCellView(QWidget *parent = nullptr);

    QLabel *textField() const { return m_textField; }
    void setTextField(QLabel *textField) { m_textField = textField; }

protected:
    QHBoxLayout *cellLayout() const { return m_layout; }

private:
    QPointer<QLabel> m_textField;
    QHBoxLayout *m_layout;
};

// Shows the title of a text or section row.
class TextFieldTableCellView : public TableCellView, public TableItemCell {
    Q_OBJECT
public:
    explicit TextFieldTableCellView(QWidget *parent = nullptr);
    void configure(const TableItem &item) override;
};

// A cell with a switch that reports to the row's delegate.
class ButtonTableCellView : public TableCellView, public TableItemCell {
    Q_OBJECT
public:
    explicit ButtonTableCellView(QWidget *parent = nullptr);

    SwitchButton *button() const { return m_button; }
    void setButton(SwitchButton *button);

    // Clicks the switch, when there is one.
    void performClick();
    void configure(const TableItem &item) override;

protected:
    // Sets the switch's state for a row without reporting it as the user's choice.
    void showState(bool isOn);

private:
    void connectButton();

    QPointer<SwitchButton> m_button;
    // Where the switch reports; a row without a delegate keeps the earlier one.
    TableItemButtonDelegate *m_target = nullptr;
    bool m_isConfiguring = false;
};

// Shows a yes/no row's value on its switch at once, without the knob's motion.
class CheckboxTableCellView : public ButtonTableCellView {
    Q_OBJECT
public:
    explicit CheckboxTableCellView(QWidget *parent = nullptr);
    void configure(const TableItem &item) override;
};

// A connection feature: its name, what it does, and its switch.
class FeatureItemTableCellView : public CheckboxTableCellView {
    Q_OBJECT
public:
    // The feature whose switch the user can't change.
    static constexpr qint64 lockedFeatureId = 9;

    explicit FeatureItemTableCellView(QWidget *parent = nullptr);

    QLabel *descriptionTextField() const { return m_descriptionTextField; }
    void setDescriptionTextField(QLabel *field) { m_descriptionTextField = field; }
    void configure(const TableItem &item) override;

private:
    QPointer<QLabel> m_descriptionTextField;
};
