/*
 * Builds a call's full address from its base URL and relative path.
 */
#include "api/client/v1/ApiCall.h"

#include <QStringList>

QUrl ApiCall::url() const {
    QUrl url(baseUrl());
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith('/')) path += '/';
    QStringList segments;
    for (const QString &segment : urlPath().split('/')) {
        // Encoding each segment alone keeps the separators: "a b/c" becomes "a%20b/c".
        segments.append(QString::fromLatin1(QUrl::toPercentEncoding(segment)));
    }
    url.setPath(path + segments.join('/'), QUrl::TolerantMode);
    return url;
}
