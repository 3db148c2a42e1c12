#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Why no usable reply came.
enum class HttpFailure {
    none,
    // The connection failed, was refused or dropped, or the TLS handshake or the certificate
    // check failed.
    connection,
    // The attempt ran past its deadline, whether the server was silent or slow.
    timedOut,
    // The reply was larger than the client accepts; the rest of it was not read.
    tooLarge,
    // The server redirected the request to another origin, which is never followed.
    crossOriginRedirect,
    // The HTTP library itself can't be loaded: no request goes out, now or later, until the
    // missing library is installed and the program started again.
    unavailable,
};

// What came back for one request. `status` is 0 when no complete HTTP reply arrived;
// `failure` then says what kind of failure it was and `errorText` says why.
struct HttpResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString errorText;
    HttpFailure failure = HttpFailure::none;

    bool isTransportFailure() const { return status == 0; }

    QByteArray header(const QByteArray &name) const {
        for (const auto &entry : headers) {
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return entry.second;
        }
        return {};
    }
};
