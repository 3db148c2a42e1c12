/*
 * Speaks the Secret Service protocol by hand, with one blocking D-Bus call for each question a
 * test asks. Every request goes through the same helper, and a reply of another type than a normal
 * one becomes an empty, false or absent result, so a test sees a missing value rather than an
 * error. Nothing is kept between calls: each lookup reads the keyring as it is at that moment.
 */
#include "SecretServiceProbe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

using StringMap = QMap<QString, QString>;

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                  const QList<QVariant> &arguments) {
    // Qt can put a string map into a message only once its type is registered. Doing it here, on
    // each call, spares the callers any order of set-up, and repeating it does no harm.
    qDBusRegisterMetaType<StringMap>();
    QDBusMessage message = QDBusMessage::createMethodCall(kSecretsService, path, interface, method);
    message.setArguments(arguments);
    // Waits at most 5000 ms. A timeout comes back as an error message, which the callers tell
    // apart by its type.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

QVariant property(const QString &path, const QString &name) {
    QDBusMessage reply =
        call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.freedesktop.Secret.Item"), name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> paths(const QVariant &argument) {
    // Qt hands over an array of object paths still packed, so it has to be unpacked by its element
    // type.
    return qdbus_cast<QList<QDBusObjectPath>>(argument.value<QDBusArgument>());
}

}  // namespace

std::vector<SecretServiceProbe::Item> SecretServiceProbe::search(const StringMap &attributes) {
    QDBusMessage reply = call(kServicePath, kServiceInterface, QStringLiteral("SearchItems"),
                              {QVariant::fromValue(attributes)});
    std::vector<Item> items;
    if (reply.type() != QDBusMessage::ReplyMessage) return items;
    // The reply holds two lists of paths, the unlocked items first and the locked ones second, so
    // the index alone tells the state.
    for (int list = 0; list < 2; ++list) {
        for (const QDBusObjectPath &path : paths(reply.arguments().value(list))) {
            Item item;
            item.path = path.path();
            item.locked = list == 1;
            item.label = property(item.path, QStringLiteral("Label")).toString();
            item.attributes = qdbus_cast<StringMap>(
                property(item.path, QStringLiteral("Attributes")).value<QDBusArgument>());
            items.push_back(item);
        }
    }
    return items;
}

QString SecretServiceProbe::defaultCollection() {
    QDBusMessage reply = call(kServicePath, kServiceInterface, QStringLiteral("ReadAlias"),
                              {QStringLiteral("default")});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    const QString path = reply.arguments().value(0).value<QDBusObjectPath>().path();
    // The service answers "/" when no collection has the alias.
    return path == QStringLiteral("/") ? QString() : path;
}

bool SecretServiceProbe::lockDefaultCollection() {
    const QString collection = defaultCollection();
    if (collection.isEmpty()) return false;
    QDBusMessage reply =
        call(kServicePath, kServiceInterface, QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    // The first value of the reply lists what was locked at once. If the service wants to prompt
    // first, the list is empty and this returns false.
    return reply.type() == QDBusMessage::ReplyMessage &&
           paths(reply.arguments().value(0)).size() == 1;
}

std::optional<QByteArray> SecretServiceProbe::secret(const QString &itemPath) {
    // A "plain" session carries secrets unencrypted, so the value can be read straight from the
    // reply. The session path is the second value returned.
    QDBusMessage opened =
        call(kServicePath, kServiceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
    QDBusMessage reply = call(itemPath, QStringLiteral("org.freedesktop.Secret.Item"),
                              QStringLiteral("GetSecret"), {QVariant::fromValue(session)});
    if (reply.type() != QDBusMessage::ReplyMessage) return std::nullopt;
    const QDBusArgument argument = reply.arguments().value(0).value<QDBusArgument>();
    QDBusObjectPath from;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    // The fields must be taken in the order of the protocol's structure, even though only the
    // value is used.
    argument.beginStructure();
    argument >> from >> parameters >> value >> contentType;
    argument.endStructure();
    return value;
}

std::optional<SecretServiceProbe::Item> SecretServiceProbe::newest(const std::vector<Item> &items,
                                                                   const QString &reference) {
    std::optional<Item> newest;
    for (const Item &item : items) {
        if (item.attributes.value(QStringLiteral("reference")) != reference) continue;
        const auto revision = item.attributes.value(QStringLiteral("revision")).toULongLong();
        // Revisions compare as numbers, so 10 beats 9. A missing or unreadable one counts as 0,
        // and on a tie the earlier item stays.
        if (!newest ||
            revision > newest->attributes.value(QStringLiteral("revision")).toULongLong()) {
            newest = item;
        }
    }
    return newest;
}
