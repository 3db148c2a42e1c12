#pragma once

#include <QString>

// A program that starts when the user's desktop session starts.
struct LoginItemEntry {
    QString identifier;  // names the entry (its desktop file id), e.g. the bundle identifier
    QString name;        // shown by the desktop's start-up settings
    QString program;     // absolute path of the program to start
};

// The user's session login items. An item belongs to a program when the program it starts
// resolves to the same file; items that resolve to no file belong to nothing.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    virtual bool isEnabled(const QString &program) const = 0;
    // Adds the entry unless an enabled item of its program is there already. Answers false
    // when it could not be written.
    virtual bool add(const LoginItemEntry &entry) = 0;
    // Removes every item of the program. Answers false when one could not be removed.
    virtual bool remove(const QString &program) = 0;

    // The set instance (LinuxPlatform::install sets the XDG one), or else, for a test that
    // never installs the platform, an XDG one made on first use.
    static LoginItems &shared();
    // Replaces the shared instance; null restores the real one. The caller keeps ownership.
    static void setShared(LoginItems *items);
};

// Login items as XDG autostart desktop entries in the user's autostart folder
// ("$XDG_CONFIG_HOME/autostart", by default "~/.config/autostart").
class XdgAutostartLoginItems final : public LoginItems {
public:
    // An empty folder means the user's autostart folder, looked up at each call.
    explicit XdgAutostartLoginItems(QString folder = {});

    bool isEnabled(const QString &program) const override;
    bool add(const LoginItemEntry &entry) override;
    bool remove(const QString &program) override;

    QString folder() const;

    // The text of the desktop entry written for `entry`.
    static QByteArray desktopEntry(const LoginItemEntry &entry);
    // The program an Exec value starts (its first argument, unquoted), or an empty text when
    // the value is malformed.
    static QString execProgram(const QString &exec);

private:
    QString m_folder;
};
