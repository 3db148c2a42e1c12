#pragma once

#include "app/core/settings/SavedApplication.h"

#include <QDialog>
#include <QStringList>
#include <optional>
#include <vector>

class QListWidget;

// The installed applications, as their desktop entries list them.
namespace DesktopEntries {

struct Entry {
    QString id;  // the desktop file id, e.g. "org.example.Editor.desktop"
    QString name;
    QString icon;  // a theme icon name or an absolute path
};

// The entry of one desktop file's text; none for anything that is not a shown application.
std::optional<Entry> parse(const QString &id, const QByteArray &text);
// Every shown application under the folders (earlier folders win for the same id), by name.
std::vector<Entry> installed(const QStringList &folders);
// The record a chosen entry is saved as, with its icon at 18 x 18 as PNG data.
SavedApplication savedApplication(const Entry &entry);

}  // namespace DesktopEntries

// Lets the user pick one installed application.
class ApplicationChooser final : public QDialog {
    Q_OBJECT
public:
    ApplicationChooser(const std::vector<DesktopEntries::Entry> &entries, const QString &title,
                       QWidget *parent = nullptr);

    std::optional<DesktopEntries::Entry> chosen() const;
    QListWidget *list() const { return m_list; }

private:
    std::vector<DesktopEntries::Entry> m_entries;
    QListWidget *m_list;
};
