/*
 * Converts a QVariant to JSON by its stored type, calling itself for the items of lists and the
 * values of maps, so that nested values keep their shape.
 */
#include "platform/analytics/AnalyticsJson.h"

#include <QStringList>
#include <QVariantMap>

nlohmann::json analyticsJson(const QVariant &value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString().toStdString();
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        case QMetaType::QStringList: {
            // Made as an array from the start, since a default JSON value is null: an empty list
            // comes out as [], not null.
            nlohmann::json list = nlohmann::json::array();
            for (const QString &item : value.toStringList()) list.push_back(item.toStdString());
            return list;
        }
        case QMetaType::QVariantList: {
            nlohmann::json list = nlohmann::json::array();
            for (const QVariant &item : value.toList()) list.push_back(analyticsJson(item));
            return list;
        }
        case QMetaType::QVariantMap: {
            nlohmann::json object = nlohmann::json::object();
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                object[it.key().toStdString()] = analyticsJson(it.value());
            }
            return object;
        }
        default:
            // toString() on an invalid value gives an empty text, so this check must come first
            // for it to become null.
            if (!value.isValid()) return nullptr;
            return value.toString().toStdString();
    }
}
