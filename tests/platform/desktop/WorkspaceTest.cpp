/*
 * Covers the way from a desktop entry to a running program: splitting its Exec line, finding the
 * entry's file by id, and starting it or refusing to. The splitting test passes strings in
 * directly, while the others write entries under a TestHome's .local/share/applications and let
 * XdgWorkspace look them up there.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/desktop/Workspace.h"
#include "support/TestHome.h"

namespace {

void writeEntry(const QString &path, const QString &body) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("[Desktop Entry]\nName=Test\n" + body).toUtf8());
}

}  // namespace

TEST(XdgWorkspace, SplitsExecLinesByTheDesktopEntryQuotingRules) {
    struct Case {
        const char *exec;
        std::optional<QStringList> expected;
    };
    // nullopt means the line is refused, which differs from an empty argument: `run ""` keeps one.
    // File codes such as %f vanish without leaving an argument, so "%U" alone has no program left
    // and is refused. In the %% case, %c is replaced inside its word, giving --name=App, while %i
    // turns into two arguments, --icon and app-icon.
    const Case cases[] = {
        {"editor", QStringList{"editor"}},
        {"  editor   --new-window  %U ", QStringList{"editor", "--new-window"}},
        {R"x(run "two words" "a;b" "$(x)" "\"q\"" "\\")x",
         QStringList{"run", "two words", "a;b", "$(x)", "\"q\"", "\\"}},
        {"run %f %F %u %d %D %n %N %v %m", QStringList{"run"}},
        {"run 100%% --name=%c %k %i",
         QStringList{"run", "100%", "--name=App", "/app.desktop", "--icon", "app-icon"}},
        {"run \"\"", QStringList{"run", ""}},
        {"run \"unterminated", std::nullopt},
        {"run %z", std::nullopt},
        {"run %", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(XdgWorkspace::execArguments(c.exec, "App", "app-icon", "/app.desktop"),
                  c.expected)
            << c.exec;
    }
}

TEST(XdgWorkspace, FindsEntriesByIdAndRefusesIdsThatLeaveTheFolder) {
    TestHome home;
    const QString apps = home.path() + "/.local/share/applications";
    writeEntry(apps + "/org.quorlin.Tool.desktop", "Exec=true\n");
    writeEntry(apps + "/vendor/editor.desktop", "Exec=true\n");
    // This file really exists one level above the applications folder, so "../secret" must be
    // refused for its form and not just because nothing is found. "vendor/editor" likewise names a
    // real file, but its id is written with a dash.
    writeEntry(home.path() + "/.local/share/secret.desktop", "Exec=true\n");

    EXPECT_EQ(XdgWorkspace::desktopFile("org.quorlin.Tool"), apps + "/org.quorlin.Tool.desktop");
    EXPECT_EQ(XdgWorkspace::desktopFile("org.quorlin.Tool.desktop"),
              apps + "/org.quorlin.Tool.desktop");
    EXPECT_EQ(XdgWorkspace::desktopFile("vendor-editor"), apps + "/vendor/editor.desktop");
    for (const char *bad :
         {"../secret", "..", "/etc/passwd", "vendor/editor", "", "-x", "no.such"}) {
        EXPECT_FALSE(XdgWorkspace::desktopFile(bad)) << bad;
    }
}

TEST(XdgWorkspace, LaunchesTheEntrysProgramWithoutAShell) {
    TestHome home;
    const QString apps = home.path() + "/.local/share/applications";
    const QString out = home.path() + "/out";
    QDir().mkpath(out);
    // A shell would run the second touch and expand the variable; directly, they are names.
    writeEntry(apps + "/org.quorlin.Touch.desktop",
               "Type=Application\nPath=" + out + "\nExec=touch \"a;touch b\" \"$HOME\" %U\n");

    EXPECT_TRUE(XdgWorkspace().launchApplication("org.quorlin.Touch"));
    // The program runs on its own after the launch returns, so its files have to be waited for.
    // They land in `out` because of the entry's Path key.
    ASSERT_TRUE(waitUntil([&] { return QDir(out).entryList(QDir::Files).size() == 2; }));
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), QStringList({"$HOME", "a;touch b"}));
}

TEST(XdgWorkspace, RefusesEntriesThatCannotBeLaunched) {
    TestHome home;
    const QString apps = home.path() + "/.local/share/applications";
    struct Case {
        const char *id;
        const char *body;
    };
    // In the first two cases `true` after Exec= is a program that would run, so the refusal must
    // come from the Hidden or Terminal key.
    const Case cases[] = {
        {"hidden", "Hidden=true\nExec=true\n"},
        {"terminal", "Terminal=true\nExec=true\n"},
        {"link", "Type=Link\nURL=https://example.com\n"},
        {"noexec", "Comment=nothing to run\n"},
        {"missing", "TryExec=quorlin-no-such-program\nExec=quorlin-no-such-program\n"},
        {"unknownprogram", "Exec=quorlin-no-such-program --flag\n"},
    };
    for (const auto &c : cases) {
        writeEntry(apps + "/" + c.id + ".desktop", c.body);
        EXPECT_FALSE(XdgWorkspace().launchApplication(c.id)) << c.id;
    }
    EXPECT_FALSE(XdgWorkspace().launchApplication("not-there"));
}
