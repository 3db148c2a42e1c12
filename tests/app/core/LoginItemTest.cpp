/*
 * Checks that starting at login is kept as desktop entries in an autostart folder, first through
 * LoginItem in a test home and then through XdgAutostartLoginItems in temporary folders. An entry
 * belongs to a program when its Exec value leads to the same file, so the tests vary Exec text,
 * file names and the lines that switch an entry off, then call isEnabled, add and remove. The
 * running test executable often serves as the program, because matching needs a path that exists.
 */
#include <gtest/gtest.h>

#include "../../platform/defaults/SmallDisk.h"
#include "app/core/settings/LoginItem.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/LoginItems.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Sorted by name, so the result can be compared with a literal list. Hidden files are left out,
// and a folder that does not exist gives an empty list.
QStringList entries(const QString &folder) {
    return QDir(folder).entryList({"*.desktop"}, QDir::Files, QDir::Name);
}

// A file that cannot be opened reads as empty, so a missing entry shows up as a failed comparison.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion leaves this helper but not the test that called it. The file is closed on
// return, so the text can be read straight afterwards.
void writeFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

}  // namespace

TEST(LoginItem, AddRemoveAndIsEnabledOnTheUsersAutostartFolder) {
    TestHome home;
    const QString folder = home.configDir() + "/autostart";
    const QString program = QCoreApplication::applicationFilePath();
    EXPECT_FALSE(LoginItem::isEnabled());

    LoginItem::add();
    EXPECT_TRUE(LoginItem::isEnabled());
    ASSERT_EQ(entries(folder), QStringList{Bundle::identifier() + ".desktop"});
    const QByteArray first = contents(folder + "/" + entries(folder).first());
    EXPECT_TRUE(first.startsWith("[Desktop Entry]\nType=Application\n")) << first.toStdString();
    EXPECT_TRUE(first.contains("\nName=" + Bundle::name().toUtf8() + "\n"));
    EXPECT_TRUE(first.contains("\nExec=" + program.toUtf8() + "\n")) << first.toStdString();

    LoginItem::add();
    EXPECT_EQ(entries(folder).size(), 1) << "a second add makes no second entry";
    EXPECT_EQ(contents(folder + "/" + entries(folder).first()), first);

    LoginItem::remove();
    EXPECT_FALSE(LoginItem::isEnabled());
    EXPECT_TRUE(entries(folder).isEmpty());
    // Removing when no entry is left must be harmless.
    LoginItem::remove();
    EXPECT_FALSE(LoginItem::isEnabled());
}

TEST(XdgAutostartLoginItems, FindsAndRemovesEveryEntryOfTheProgramAndOnlyThose) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/autostart";
    const QString program = QCoreApplication::applicationFilePath();
    XdgAutostartLoginItems items(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Another name for the program, an entry of a program that no longer exists, and an
    // entry of another program.
    ASSERT_TRUE(QFile::link(program, dir.path() + "/alias"));
    // To match, the argument after the path must be cut off and the link followed to the
    // executable.
    writeFile(folder + "/alias.desktop", "[Desktop Entry]\nType=Application\nExec=" +
                                             dir.path().toUtf8() + "/alias --hidden\n");
    writeFile(folder + "/gone.desktop", "[Desktop Entry]\nExec=/nonexistent/quorlin-vpn\n");
    writeFile(folder + "/other.desktop", "[Desktop Entry]\nExec=/bin/sh -c true\n");

    EXPECT_TRUE(items.isEnabled(program)) << "the alias resolves to the program";
    // The path equals the Exec text of gone.desktop, so a plain comparison of strings would say
    // yes here.
    EXPECT_FALSE(items.isEnabled("/nonexistent/quorlin-vpn"))
        << "unresolvable entries match nothing";
    // add reports success without writing, since the alias entry already starts the program and a
    // second file would start it twice.
    EXPECT_TRUE(items.add({"com.example.quorlin", "Quorlin", program}));
    EXPECT_FALSE(QFile::exists(folder + "/com.example.quorlin.desktop"))
        << "an enabled entry is there already";

    // Removal goes by the program and not by the file name, so alias.desktop goes although it is
    // not named after the identifier.
    EXPECT_TRUE(items.remove(program));
    EXPECT_FALSE(items.isEnabled(program));
    EXPECT_EQ(entries(folder), (QStringList{"gone.desktop", "other.desktop"}));
}

// Either line alone switches an entry off, even though the file is present and names the program.
// add then has to rewrite the file it would have made itself, which keeps the count at one.
TEST(XdgAutostartLoginItems, AnEntryTheUserSwitchedOffIsNotEnabledAndAddSwitchesItOn) {
    const char *const switchedOff[] = {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"};
    for (const char *line : switchedOff) {
        QTemporaryDir dir;
        const QString program = QCoreApplication::applicationFilePath();
        XdgAutostartLoginItems items(dir.path());
        writeFile(dir.path() + "/com.example.quorlin.desktop",
                  "[Desktop Entry]\nExec=" + program.toUtf8() + "\n" + line);
        EXPECT_FALSE(items.isEnabled(program)) << line;
        EXPECT_TRUE(items.add({"com.example.quorlin", "Quorlin", program}));
        EXPECT_TRUE(items.isEnabled(program)) << line;
        EXPECT_EQ(entries(dir.path()).size(), 1);
    }
}

TEST(XdgAutostartLoginItems, AnEntryThatCannotBeWrittenWhollyFailsAndKeepsTheOldOne) {
    QTemporaryDir dir;
    const QString program = QCoreApplication::applicationFilePath();
    const QString path = dir.path() + "/com.example.quorlin.desktop";
    const QByteArray switchedOff = "[Desktop Entry]\nExec=" + program.toUtf8() + "\nHidden=true\n";
    // The old entry has to be switched off: with an enabled one, add would succeed without writing
    // and the size limit would not be met.
    writeFile(path, switchedOff);
    XdgAutostartLoginItems items(dir.path());
    {
        // The limit ends with this block, so the checks below run without it.
        FileSizeLimit limit(16);
        EXPECT_FALSE(items.add({"com.example.quorlin", "Quorlin", program}));
    }
    EXPECT_EQ(contents(path), switchedOff);
    // Hidden files are listed too, so a temporary file left behind by the failed write would be
    // noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"com.example.quorlin.desktop"});
    EXPECT_FALSE(items.isEnabled(program));
}

TEST(XdgAutostartLoginItems, ProgramPathsWithSpecialCharactersSurviveTheDesktopEntry) {
    QTemporaryDir dir;
    // Space, dollar sign, quotes, backquotes, percent sign and backslash all have a meaning in an
    // Exec value. What add escapes, isEnabled must undo exactly, or the path no longer leads to
    // the file.
    const QString odd = dir.path() + "/my app $HOME \"q\" `x` 100% back\\slash";
    ASSERT_TRUE(QDir().mkpath(odd));
    const QString program = odd + "/quorlin vpn";
    // The program has to exist as a file, because a path that cannot be resolved matches nothing.
    writeFile(program, "#!/bin/sh\n");
    XdgAutostartLoginItems items(dir.path() + "/autostart");

    // Written unescaped, this name would put a second Exec line into the entry.
    EXPECT_TRUE(items.add({"com.example.quorlin", "Quorlin\nExec=/bin/evil", program}));
    EXPECT_TRUE(items.isEnabled(program));
    EXPECT_FALSE(items.isEnabled(QCoreApplication::applicationFilePath()));
    const QByteArray text = contents(dir.path() + "/autostart/com.example.quorlin.desktop");
    EXPECT_EQ(text.count("\nExec="), 1) << "a line break in the name stays escaped";
    EXPECT_TRUE(items.remove(program));
    EXPECT_FALSE(items.isEnabled(program));
}

// The program is the first word, without leading blanks and without arguments. Inside quotes a
// backslash keeps the next character, so a\"b\$c\\d becomes a"b$c\d, and a doubled percent sign
// becomes one. The result is not resolved: a bare quorlin-vpn stays bare.
TEST(XdgAutostartLoginItems, ExecValuesNameTheirProgram) {
    struct Case {
        const char *exec;
        const char *program;
    };
    const Case cases[] = {
        {"/usr/bin/quorlin-vpn", "/usr/bin/quorlin-vpn"},
        {"/usr/bin/quorlin-vpn --minimized %U", "/usr/bin/quorlin-vpn"},
        {"  quorlin-vpn", "quorlin-vpn"},
        {"\"/opt/my app/quorlin\" --flag", "/opt/my app/quorlin"},
        {"\"/opt/a\\\"b\\$c\\\\d/q\"", "/opt/a\"b$c\\d/q"},
        {"/opt/100%%/q", "/opt/100%/q"},
        {"\"/opt/unterminated", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(XdgAutostartLoginItems::execProgram(c.exec), QString(c.program)) << c.exec;
    }
}

TEST(XdgAutostartLoginItems, AddFailsWhenTheFolderCannotBeMadeOrTheNameIsUnsafe) {
    QTemporaryDir dir;
    writeFile(dir.path() + "/file", "not a folder");
    const QString program = QCoreApplication::applicationFilePath();
    // A regular file stands where a parent folder is needed, so the autostart folder cannot be
    // made.
    XdgAutostartLoginItems blocked(dir.path() + "/file/autostart");
    EXPECT_FALSE(blocked.add({"com.example.quorlin", "Quorlin", program}));
    EXPECT_FALSE(blocked.isEnabled(program));

    XdgAutostartLoginItems items(dir.path() + "/autostart");
    // The identifier becomes a file name, so one that climbs out of the folder, names a subfolder
    // or makes a hidden file is refused.
    for (const char *identifier : {"", "../escape", ".hidden", "a/b"}) {
        EXPECT_FALSE(items.add({identifier, "Quorlin", program})) << identifier;
    }
    // This is where "../escape" would land, beside the autostart folder.
    EXPECT_FALSE(QFile::exists(dir.path() + "/escape.desktop"));
}
