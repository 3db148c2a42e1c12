#pragma once

#include "app/ui/controls/TableColumnIdentifier.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class QObject;

// The page that owns switch rows: every switch of its rows reports here, with the switch as
// the sender, and the page finds the row from it.
class TableItemButtonDelegate {
public:
    virtual ~TableItemButtonDelegate() = default;
    virtual void buttonAction(QObject *sender) = 0;
};

// One row of a settings table. The row names its cell kind; the table joins the kind to a
// column's identifier to pick the cell view, which then fills itself from the row.
class TableItem {
public:
    virtual ~TableItem() = default;

    virtual QString cellIdentifier() const = 0;
    virtual QString title() const = 0;
    // The one column the row shows a cell in; none for every column.
    virtual std::optional<TableColumnIdentifier> column() const = 0;

    // The cell view's identifier for a column ("DataColumnCheckboxCell"); none when the row
    // keeps to another column.
    std::optional<QString> cellIdentifierFor(const QString &columnIdentifier) const;
};

class TableItemTextField : public TableItem {
public:
    explicit TableItemTextField(QString title,
                                std::optional<TableColumnIdentifier> column = std::nullopt)
        : m_title(std::move(title)), m_column(column) {}

    QString cellIdentifier() const override { return QStringLiteral("TextCell"); }
    QString title() const override { return m_title; }
    std::optional<TableColumnIdentifier> column() const override { return m_column; }

private:
    QString m_title;
    std::optional<TableColumnIdentifier> m_column;
};

// A section heading; tables give it a taller row.
class TableItemSection : public TableItemTextField {
public:
    using TableItemTextField::TableItemTextField;
    QString cellIdentifier() const override { return QStringLiteral("SectionCell"); }
};

// A row whose switch reports to its delegate. The page owns its rows, so the row refers to
// the page without owning it.
class TableItemButton : public TableItem {
public:
    explicit TableItemButton(QString title, TableItemButtonDelegate *delegate = nullptr,
                             std::optional<TableColumnIdentifier> column = std::nullopt)
        : m_title(std::move(title)), m_delegate(delegate), m_column(column) {}

    QString cellIdentifier() const override { return QStringLiteral("ButtonCell"); }
    QString title() const override { return m_title; }
    std::optional<TableColumnIdentifier> column() const override { return m_column; }
    TableItemButtonDelegate *delegate() const { return m_delegate; }
    void setDelegate(TableItemButtonDelegate *delegate) { m_delegate = delegate; }

private:
    QString m_title;
    TableItemButtonDelegate *m_delegate;
    std::optional<TableColumnIdentifier> m_column;
};

class TableItemBool : public TableItemButton {
public:
    explicit TableItemBool(QString title, bool isOn = false,
                           TableItemButtonDelegate *delegate = nullptr,
                           std::optional<TableColumnIdentifier> column = std::nullopt)
        : TableItemButton(std::move(title), delegate, column), m_isOn(isOn) {}

    QString cellIdentifier() const override { return QStringLiteral("CheckboxCell"); }
    bool isOn() const { return m_isOn; }
    void setOn(bool isOn) { m_isOn = isOn; }

private:
    bool m_isOn;
};

// A connection feature of the plan: the service's feature id, its name and what it does.
class FeatureTableItem : public TableItemBool {
public:
    FeatureTableItem(qint64 id, QString title, QString description)
        : TableItemBool(std::move(title)), m_id(id), m_description(std::move(description)) {}

    QString cellIdentifier() const override { return QStringLiteral("FeatureItemCell"); }
    qint64 id() const { return m_id; }
    QString description() const { return m_description; }

private:
    qint64 m_id;
    QString m_description;
};
