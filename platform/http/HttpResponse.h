#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// What came back for one request. `status` is 0 when no complete HTTP reply arrived (the
// connection failed, was refused or dropped, the TLS handshake or the certificate check
// failed, or the transfer timed out); `errorText` then says why.
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString errorText;

    bool isTransportFailure() const { return status == 0; }

    QByteArray header(const QByteArray &name) const {
        for (const auto &entry : headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
        }
        return {};
    }
};
