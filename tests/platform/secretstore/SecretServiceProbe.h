#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

// Looks at the session's Secret Service over D-Bus directly, apart from the code under test,
// to see what really landed in the keyring.
class SecretServiceProbe final {
public:
    struct Item {
        QString path;
        QString label;
        QMap<QString, QString> attributes;
        bool locked = false;
    };

    // Every item, locked or not, whose attributes include these.
    static std::vector<Item> search(const QMap<QString, QString> &attributes);
    // The object path of the default keyring, or empty.
    static QString defaultCollection();
    // Locks the default keyring; gnome-keyring does that without asking anyone.
    static bool lockDefaultCollection();
    // The secret of an unlocked item, read over a session of our own.
    static std::optional<QByteArray> secret(const QString &itemPath);
    // The item that a reader takes for a reference: the one of the highest "revision".
    static std::optional<Item> newest(const std::vector<Item> &items, const QString &reference);
};
