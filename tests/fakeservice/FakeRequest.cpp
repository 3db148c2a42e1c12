/*
 * Gives tests and fake hosts decoded views of a recorded request. The query and a form body share
 * one parser, decodePairs(), and each call parses the raw bytes again, so nothing is cached and
 * the recorded fields stay as received.
 */
#include "FakeRequest.h"

#include <QUrl>

namespace {

// Splits at "&" and then at the first "=", and decodes only afterwards, so encoded separators stay
// part of the data: "a=1&b&c=x%3Dy" gives (a, 1), (b, empty) and (c, x=y).
QList<QPair<QString, QString>> decodePairs(const QByteArray &encoded) {
    QList<QPair<QString, QString>> items;
    // Splitting an empty array yields one empty part, which would turn into a nameless item.
    if (encoded.isEmpty()) return items;
    for (const QByteArray &part : encoded.split('&')) {
        const int equals = part.indexOf('=');
        const QByteArray key = equals < 0 ? part : part.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        items.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
    }
    return items;
}

}  // namespace

bool FakeRequest::hasHeader(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QByteArray FakeRequest::header(const QByteArray &name) const {
    for (const auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
    }
    return {};
}

QList<QPair<QString, QString>> FakeRequest::queryItems() const {
    return decodePairs(query);
}

// The first item of that name counts. A key without a value gives an empty string, an absent key
// gives nothing.
std::optional<QString> FakeRequest::queryValue(const QString &key) const {
    for (const auto &[name, value] : queryItems()) {
        if (name == key) return value;
    }
    return std::nullopt;
}

QList<QPair<QString, QString>> FakeRequest::formItems() const {
    return decodePairs(body);
}

nlohmann::json FakeRequest::json() const {
    // The final false turns exceptions off, so malformed input gives a discarded value instead of
    // a throw.
    return nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
}

QString FakeRequest::line() const {
    QString text = QString::fromLatin1(method) + ' ' + path;
    if (!query.isEmpty()) text += '?' + QString::fromLatin1(query);
    return text;
}
