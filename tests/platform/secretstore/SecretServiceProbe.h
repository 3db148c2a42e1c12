#pragma once

#include <QMap>
#include <QString>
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
};
