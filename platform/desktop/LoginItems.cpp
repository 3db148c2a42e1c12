/*
 * Makes a program start at login by writing, finding and deleting desktop entries in an autostart
 * folder. Nothing is cached: isEnabled, add and remove go back to the folder through items(),
 * which parses its entries and compares the program each one starts with the program asked about.
 * Writing and reading mirror each other: quotedArgument and escapeString build the Exec value,
 * while unescapeString and execProgram take it apart in the opposite order, so a change on one
 * side needs its counterpart on the other.
 */
#include "platform/desktop/LoginItems.h"

#include "platform/defaults/AtomicFile.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

namespace {

static const Log loginItemsLog("LoginItems");

// Readable by all, as the desktop's own entries are: it holds nothing private.
constexpr QFileDevice::Permissions kEntryPermissions =
    AtomicFile::ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Borrowed, not owned: it must be set back to null before the object it points to is destroyed,
// because shared() dereferences it.
LoginItems *sharedOverride = nullptr;

// Characters that make an Exec argument need quotes.
const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// Keeps a value on one line of the entry. A raw newline would end the value, and the rest could be
// read as another key.
QString escapeString(const QString &value) {
    QString result;
    result.reserve(value.size());
    for (const QChar c : value) {
        if (c == '\\')
            result += QStringLiteral("\\\\");
        else if (c == '\n')
            result += QStringLiteral("\\n");
        else if (c == '\t')
            result += QStringLiteral("\\t");
        else if (c == '\r')
            result += QStringLiteral("\\r");
        else
            result += c;
    }
    return result;
}

// Each escape is consumed as a pair from left to right, so an escaped backslash followed by n
// stays a backslash and an n instead of turning into a newline. Unknown escapes keep both
// characters, and a lone backslash at the end is kept too.
QString unescapeString(const QString &value) {
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value[++i];
        if (next == 's')
            result += ' ';
        else if (next == 'n')
            result += '\n';
        else if (next == 't')
            result += '\t';
        else if (next == 'r')
            result += '\r';
        else if (next == '\\')
            result += '\\';
        else
            result += QString('\\') + next;
    }
    return result;
}

QString quotedArgument(const QString &argument) {
    QString quoted = argument;
    // A single percent sign starts a field code in an Exec value, so a literal one is doubled,
    // whether or not the argument needs quotes: /opt/100% becomes /opt/100%%.
    quoted.replace('%', QStringLiteral("%%"));
    const bool needsQuotes = std::any_of(argument.begin(), argument.end(),
                                         [](QChar c) { return kReserved.contains(c); });
    if (!needsQuotes) return quoted;
    QString result = QStringLiteral("\"");
    for (const QChar c : quoted) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') result += '\\';
        result += c;
    }
    return result + '"';
}

// The keys of the "Desktop Entry" group, values unescaped.
std::map<QString, QString> desktopEntryKeys(const QString &path) {
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return keys;
    bool inGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (QString line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith('[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        // Drops blank lines, lines without an equals sign and lines with nothing before it.
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first of several equal keys wins. Trimming comes before unescaping, so a space
        // written as \s at either end is not trimmed here.
        if (!keys.contains(key)) keys[key] = unescapeString(line.mid(equals + 1).trimmed());
    }
    return keys;
}

// Looks a relative name up in PATH, then follows symbolic links, so that two routes to one file
// compare equal. The result is empty when the lookup fails or the file does not exist.
QString resolvedProgram(const QString &program) {
    if (program.isEmpty()) return {};
    QString path = program;
    if (!QFileInfo(program).isAbsolute()) path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) return {};
    return QFileInfo(path).canonicalFilePath();
}

bool sameProgram(const QString &resolvedCandidate, const QString &program) {
    // Without this check an empty `program` would equal an entry whose own program cannot be
    // found, and remove() would delete that entry.
    if (resolvedCandidate.isEmpty()) return false;
    const QString ours = resolvedProgram(program);
    if (!ours.isEmpty()) return resolvedCandidate == ours;
    return resolvedCandidate == QDir::cleanPath(program);
}

// The two flags stay apart because the callers differ: isEnabled() needs both, while remove() also
// deletes entries that are disabled.
struct Item {
    QString path;
    bool belongs = false;
    bool enabled = false;
};

std::vector<Item> items(const QString &folder, const QString &program) {
    std::vector<Item> result;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        const auto keys = desktopEntryKeys(path);
        const auto exec = keys.find(QStringLiteral("Exec"));
        if (exec == keys.end()) continue;
        Item item;
        item.path = path;
        item.belongs = sameProgram(
            resolvedProgram(XdgAutostartLoginItems::execProgram(exec->second)), program);
        const auto value = [&](const char *key) {
            const auto found = keys.find(QString::fromLatin1(key));
            return found == keys.end() ? QString() : found->second.trimmed();
        };
        // An entry counts as enabled unless one of these keys says otherwise, so one with neither
        // key is enabled. The comparison is case-sensitive.
        item.enabled = value("Hidden") != QStringLiteral("true") &&
                       value("X-GNOME-Autostart-enabled") != QStringLiteral("false");
        result.push_back(item);
    }
    return result;
}

// The identifier becomes a file name in the autostart folder. A slash could lead out of that
// folder, and a leading dot would hide the entry from the listing in items(), so it would never be
// found again.
bool validIdentifier(const QString &identifier) {
    return !identifier.isEmpty() && !identifier.startsWith('.') && !identifier.contains('/') &&
           !identifier.contains(QChar(0));
}

}  // namespace

LoginItems &LoginItems::shared() {
    static XdgAutostartLoginItems real;
    return sharedOverride ? *sharedOverride : real;
}

void LoginItems::setShared(LoginItems *items) {
    sharedOverride = items;
}

XdgAutostartLoginItems::XdgAutostartLoginItems(QString folder) : m_folder(std::move(folder)) {}

QString XdgAutostartLoginItems::folder() const {
    if (!m_folder.isEmpty()) return m_folder;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory specification ignores a relative value.
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + "/.config";
    return config + "/autostart";
}

bool XdgAutostartLoginItems::isEnabled(const QString &program) const {
    for (const Item &item : items(folder(), program)) {
        if (item.belongs && item.enabled) return true;
    }
    return false;
}

bool XdgAutostartLoginItems::add(const LoginItemEntry &entry) {
    if (!validIdentifier(entry.identifier) || entry.program.isEmpty()) return false;
    // The search goes by program, not by identifier, so an enabled entry under another file name
    // is enough. A disabled one does not count; if it has the name used below, the write replaces
    // it with an enabled entry.
    if (isEnabled(entry.program)) return true;
    const QString dir = folder();
    if (!QDir().mkpath(dir)) return false;
    const QString path = QDir(dir).filePath(entry.identifier + ".desktop");
    const AtomicFileResult written =
        AtomicFile::write(path, desktopEntry(entry), kEntryPermissions);
    if (!written.ok()) {
        loginItemsLog.error(
            QStringLiteral("Could not write the login item %1: %2").arg(path, written.error));
        return false;
    }
    return true;
}

bool XdgAutostartLoginItems::remove(const QString &program) {
    bool removedAll = true;
    for (const Item &item : items(folder(), program)) {
        // A failed deletion does not stop the loop, so the remaining entries still go. With no
        // matching entry the answer is true.
        if (item.belongs && !QFile::remove(item.path)) removedAll = false;
    }
    return removedAll;
}

QByteArray XdgAutostartLoginItems::desktopEntry(const LoginItemEntry &entry) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeString(entry.name) + '\n';
    // Quoting comes first, then the escaping that applies to string values in general. The program
    // /opt/a $b is quoted as "/opt/a \$b" and stands in the file as "/opt/a \\$b".
    text += QStringLiteral("Exec=") + escapeString(quotedArgument(entry.program)) + '\n';
    text += QStringLiteral("Terminal=false\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

// Expects a value whose string escapes are already undone. A quoted program ends at the first
// unescaped quote, and a missing closing quote gives an empty text, which matches no program. An
// unquoted one ends at the first space or tab: /usr/bin/foo --min gives /usr/bin/foo.
QString XdgAutostartLoginItems::execProgram(const QString &exec) {
    const QString value = exec.trimmed();
    QString program;
    if (value.startsWith('"')) {
        bool closed = false;
        for (qsizetype i = 1; i < value.size(); ++i) {
            const QChar c = value[i];
            if (c == '\\' && i + 1 < value.size()) {
                program += value[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                program += c;
            }
        }
        if (!closed) return {};
    } else {
        const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[ \\t]")));
        program = end < 0 ? value : value.left(end);
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}
