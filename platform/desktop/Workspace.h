#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The desktop around the program: it launches other applications. The system's code takes it
// from `shared()`, so tests can record launches instead.
class Workspace {
public:
    virtual ~Workspace() = default;

    // Starts the application of a desktop entry, named by its desktop file id
    // ("org.example.Editor" or "org.example.Editor.desktop"). The entry's command runs
    // directly, never through a shell. False when the entry cannot be found or launched.
    virtual bool launchApplication(const QString &bundleIdentifier) = 0;

    // The set workspace (LinuxPlatform::install sets the XDG one), or else, for a test that
    // never installs the platform, an XDG one made on first use.
    static Workspace &shared();
    // Replaces the shared workspace; null goes back to the default. The caller keeps ownership.
    static void setShared(Workspace *workspace);
};

// Desktop entries as the XDG specifications lay them out: looked up by id under
// "applications" in $XDG_DATA_HOME and $XDG_DATA_DIRS, started with QProcess.
class XdgWorkspace final : public Workspace {
public:
    bool launchApplication(const QString &bundleIdentifier) override;

    // The desktop file of an id, or none when the id is malformed or no entry has it.
    static std::optional<QString> desktopFile(const QString &bundleIdentifier);

    // The program and its arguments from an Exec value (its string escapes already undone):
    // quoting rules of the Desktop Entry specification, field codes dropped or expanded with
    // `name`, `icon` and `file`. None when the value breaks the quoting rules or is empty.
    static std::optional<QStringList> execArguments(const QString &exec, const QString &name = {},
                                                    const QString &icon = {},
                                                    const QString &file = {});
};
