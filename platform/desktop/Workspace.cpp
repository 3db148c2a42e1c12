/*
 * Finds a desktop entry by its id and starts the program it names. launchApplication() drives the
 * steps: desktopFile() searches the application folders, readEntry() reads the keys with their
 * string escapes undone, and execArguments() splits the Exec value into a program and its
 * arguments for QProcess. A step that fails is logged and ends the launch with false. The value
 * must be unescaped before it is split, as its two layers of backslashes are undone in that order.
 */
#include "platform/desktop/Workspace.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <map>

#include "platform/log/Log.h"

namespace {

const Log workspaceLog("Workspace");

Workspace *g_sharedWorkspace = nullptr;

// Desktop file ids are file names: anything that could step out of the applications folder
// is refused before it comes near a path.
bool isWellFormedId(const QString &id) {
    static const QRegularExpression allowed("^[A-Za-z0-9_][A-Za-z0-9_.+-]*\\.desktop$");
    // The first character can't be a dot, so "../x.desktop" already fails the pattern; the second
    // test catches "a..b.desktop", which the pattern lets through.
    return allowed.match(id).hasMatch() && !id.contains("..");
}

QStringList applicationFolders() {
    QStringList folders;
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The order is the priority: desktopFile() takes the first match, so the user's own folder
    // wins over the system's.
    folders << (dataHome.isEmpty() ? QDir::homePath() + "/.local/share" : dataHome);
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
    for (const QString &dir : dataDirs.split(':', Qt::SkipEmptyParts)) folders << dir;
    for (QString &folder : folders) folder += "/applications";
    return folders;
}

// The string escapes of a desktop entry value.
QString unescapeValue(const QString &value) {
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // i moves onto the second character, so an escaped backslash can't start another escape:
        // \\s gives a backslash and the letter s, not a space.
        const QChar next = value[++i];
        if (next == 's')
            out += ' ';
        else if (next == 'n')
            out += '\n';
        else if (next == 't')
            out += '\t';
        else if (next == 'r')
            out += '\r';
        else if (next == '\\')
            out += '\\';
        else
            out += QString('\\') + next;
    }
    return out;
}

// The keys of the [Desktop Entry] group; localized keys are left out.
std::map<QString, QString> readEntry(const QString &path) {
    std::map<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Other groups, such as those for extra actions, may have an Exec of their own, which
            // must not be taken for the entry's.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!inEntry || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains('[')) continue;
        // emplace keeps the first value when a key is repeated.
        keys.emplace(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

QString valueOf(const std::map<QString, QString> &keys, const QString &key) {
    const auto found = keys.find(key);
    return found == keys.end() ? QString() : found->second;
}

}  // namespace

Workspace &Workspace::shared() {
    static XdgWorkspace xdg;
    return g_sharedWorkspace ? *g_sharedWorkspace : xdg;
}

void Workspace::setShared(Workspace *workspace) {
    g_sharedWorkspace = workspace;
}

std::optional<QString> XdgWorkspace::desktopFile(const QString &bundleIdentifier) {
    QString id = bundleIdentifier.trimmed();
    if (!id.endsWith(".desktop")) id += ".desktop";
    if (!isWellFormedId(id)) return std::nullopt;
    // Each folder is searched to its end, subfolders included, before the next one, so an entry in
    // an earlier folder hides one of the same id further on.
    for (const QString &folder : applicationFolders()) {
        const QString direct = folder + '/' + id;
        if (QFileInfo(direct).isFile()) return direct;
        // In a subfolder, the id joins the relative path with dashes.
        QDirIterator files(folder, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(folder).relativeFilePath(path);
            // office/writer.desktop matches the id office-writer.desktop. A path without a slash
            // is skipped, as the direct test above covered it.
            if (relative.contains('/') && QString(relative).replace('/', '-') == id) return path;
        }
    }
    return std::nullopt;
}

std::optional<QStringList> XdgWorkspace::execArguments(const QString &exec, const QString &name,
                                                       const QString &icon, const QString &file) {
    // One pass over the characters: current gathers the argument, and hasArgument tells an empty
    // argument from none. For example, "my app" --new %U gives two arguments, my app and --new: %U
    // adds nothing and leaves hasArgument false, so no empty argument follows.
    QStringList arguments;
    QString current;
    bool hasArgument = false;
    bool quoted = false;
    const auto finish = [&] {
        if (hasArgument) arguments << current;
        current.clear();
        hasArgument = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            const QChar next = i + 1 < exec.size() ? exec[i + 1] : QChar();
            // Within quotes a backslash escapes only these four characters; before another one it
            // stays in the argument.
            if (c == '\\' && QStringLiteral("\"`$\\").contains(next) && !next.isNull()) {
                current += next;
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            quoted = true;
            // Set at the quote itself, so that a pair of quotes with nothing between them yields
            // an empty argument.
            hasArgument = true;
        } else if (c == '%') {
            if (++i == exec.size()) return std::nullopt;
            const QChar code = exec[i];
            if (code == '%') {
                current += '%';
                hasArgument = true;
            } else if (code == 'c') {
                // The name joins the current argument unscanned: spaces in it don't split it, and
                // a percent sign in it starts no field code.
                current += name;
                hasArgument = true;
            } else if (code == 'k') {
                current += file;
                hasArgument = true;
            } else if (code == 'i') {
                if (!icon.isEmpty()) arguments << "--icon" << icon;
            } else if (!QStringLiteral("fFuUdDnNvm").contains(code)) {
                // An unknown code refuses the whole line rather than passing a guess to the
                // program.
                return std::nullopt;
            }
        } else {
            current += c;
            hasArgument = true;
        }
    }
    if (quoted) return std::nullopt;
    finish();
    if (arguments.isEmpty()) return std::nullopt;
    return arguments;
}

bool XdgWorkspace::launchApplication(const QString &bundleIdentifier) {
    workspaceLog.trace();
    const auto path = desktopFile(bundleIdentifier);
    if (!path) {
        workspaceLog.error("no desktop entry for application " + bundleIdentifier);
        return false;
    }
    const auto keys = readEntry(*path);
    const QString type = valueOf(keys, "Type");
    // A missing Type is let through; only a different one is refused.
    if ((!type.isEmpty() && type != "Application") || valueOf(keys, "Hidden") == "true") {
        workspaceLog.error("desktop entry is not a launchable application: " + *path);
        return false;
    }
    if (valueOf(keys, "Terminal") == "true") {
        workspaceLog.error("application needs a terminal, not launched: " + *path);
        return false;
    }
    const QString tryExec = valueOf(keys, "TryExec");
    // A bare name is looked for in PATH, a path is tested as a file; either is enough.
    if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty() &&
        !QFileInfo(tryExec).isExecutable()) {
        workspaceLog.error("application is not installed: " + tryExec);
        return false;
    }
    const auto arguments =
        execArguments(valueOf(keys, "Exec"), valueOf(keys, "Name"), valueOf(keys, "Icon"), *path);
    if (!arguments) {
        workspaceLog.error("desktop entry has no usable Exec line: " + *path);
        return false;
    }
    QString program = arguments->first();
    if (!QFileInfo(program).isAbsolute()) program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) {
        workspaceLog.error("program not found: " + arguments->first());
        return false;
    }
    // True means that the process was started, not that the application came up.
    const bool started = QProcess::startDetached(program, arguments->mid(1), valueOf(keys, "Path"));
    if (started) {
        workspaceLog.debug("launched " + bundleIdentifier);
    } else {
        workspaceLog.error("could not launch " + program);
    }
    return started;
}
