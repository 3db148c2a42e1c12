#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// The application launched once a connection is established. On this platform the bundle
// identifier is the application's desktop file id; the icon is a small image's data.
struct SavedApplication {
    QString displayName;
    QString bundleIdentifier;
    QByteArray icon;

    QVariantMap keyedForm() const;
    // "displayName", "bundleIdentifier" and "icon" are all required.
    static std::optional<SavedApplication> decode(const QVariant &form, QString *error = nullptr);

    // One application, whatever its name or icon.
    bool operator==(const SavedApplication &other) const {
        return bundleIdentifier == other.bundleIdentifier;
    }
};
