/*
 * Finds the installed applications from their desktop files and lets the user pick one. The
 * installed function walks the folders and passes each file's text to parse, the dialog lists the
 * resulting entries, and savedApplication turns the chosen one into the record to store. The
 * dialog keeps its own copy of the entries, in the order of its rows.
 */
#include "app/ui/rules/ApplicationChooser.h"

#include "app/core/support/LocalizedString.h"

#include <QBuffer>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace {

// An absolute path is loaded as an image file and any other name is looked up in the icon theme.
// An empty name gives a null icon.
QIcon iconOf(const QString &name) {
    if (name.isEmpty()) return {};
    return QDir::isAbsolutePath(name) ? QIcon(name) : QIcon::fromTheme(name);
}

}  // namespace

namespace DesktopEntries {

// Keys must match exactly, so a translated "Name[de]" is ignored in favour of the plain "Name". If
// a key such as Name is repeated, the last one counts.
std::optional<Entry> parse(const QString &id, const QByteArray &text) {
    Entry entry{id, {}, {}};
    bool inMainGroup = false;
    bool application = false;
    bool hidden = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets the flag anew, so the Name or Icon of a later action group
            // cannot overwrite the application's own.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const int equals = line.indexOf(QLatin1Char('='));
        // Skips a line without '=' (-1) or with an empty key (0). The first '=' splits the line,
        // so "Name=a=b" gives the value "a=b".
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Type")) application = value == QLatin1String("Application");
        if (key == QLatin1String("Name")) entry.name = value;
        if (key == QLatin1String("Icon")) entry.icon = value;
        if ((key == QLatin1String("NoDisplay") || key == QLatin1String("Hidden")) &&
            value == QLatin1String("true")) {
            // Once set this stays set: a later "false" does not show the entry again.
            hidden = true;
        }
    }
    if (!application || hidden || entry.name.isEmpty()) return std::nullopt;
    return entry;
}

std::vector<Entry> installed(const QStringList &folders) {
    std::map<QString, Entry> byId;
    for (const QString &folder : folders) {
        QDirIterator files(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            // For example, kde/viewer.desktop gets the id kde-viewer.desktop, the same as a file
            // of that name directly in the folder.
            const QString path = files.next();
            // The desktop file id: the path below the folder, with '/' as '-'.
            const QString id =
                QDir(folder).relativeFilePath(path).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (byId.count(id)) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            // At most 262144 bytes are read, which bounds the work for a huge file; keys beyond
            // that are not seen.
            if (auto entry = parse(id, file.read(256 * 1024))) byId.emplace(id, *entry);
        }
    }
    std::vector<Entry> entries;
    for (auto &[id, entry] : byId) entries.push_back(entry);
    // The map yields the entries by id, and the stable sort keeps that order for equal names, so
    // the list does not depend on the folder scan.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return entries;
}

// Needs a running GUI application because it creates a pixmap. An entry whose icon cannot be found
// is still saved, with empty PNG data.
SavedApplication savedApplication(const Entry &entry) {
    QByteArray png;
    const QPixmap pixmap = iconOf(entry.icon).pixmap(18, 18);
    if (!pixmap.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
    }
    return SavedApplication{entry.name, entry.id, png};
}

}  // namespace DesktopEntries

ApplicationChooser::ApplicationChooser(const std::vector<DesktopEntries::Entry> &entries,
                                       const QString &title, QWidget *parent)
    : QDialog(parent), m_entries(entries), m_list(new QListWidget(this)) {
    setWindowTitle(title);
    m_list->setAccessibleName(title);
    // Rows are added in entry order and chosen indexes by row, so sorting the list widget would
    // pick the wrong application.
    for (const DesktopEntries::Entry &entry : m_entries) {
        m_list->addItem(new QListWidgetItem(iconOf(entry.icon), entry.name));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // Ok stays disabled until a row is current.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [buttons](int row) { buttons->button(QDialogButtonBox::Ok)->setEnabled(row >= 0); });
    connect(m_list, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(360, 420);
}

// Looks at the current row and not at how the dialog ended, so the caller has to check for
// acceptance first.
std::optional<DesktopEntries::Entry> ApplicationChooser::chosen() const {
    const int row = m_list->currentRow();
    if (row < 0 || row >= static_cast<int>(m_entries.size())) return std::nullopt;
    return m_entries[row];
}
