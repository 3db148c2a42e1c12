#pragma once

#include <QString>

// The error of a failed service request.
//
//     if (error == ResponseError::unauthorized) ...
class ResponseError final {
public:
    enum Kind {
        genericError,  // an HTTP status without a case of its own; carries the body text
        unknownError,  // such a status whose body is not UTF-8 text
        badRequest,
        unauthorized,
        paymentRequired,
        forbidden,
        notFound,
        maximumActivationsReached,
        notReachable,
        // The service redirected the request to another origin; never followed nor retried.
        redirectRefused,
        // The reply was larger than the client accepts; not retried.
        replyTooLarge,
        // The program's HTTP library can't be loaded, so nothing can be sent: the program is
        // incomplete, the network may be fine. Reported at once, never retried.
        httpLibraryMissing,
    };

    // A case without payload; genericError here carries the empty text.
    ResponseError(Kind kind) : m_kind(kind) {}  // NOLINT(google-explicit-constructor)
    static ResponseError generic(QString text);

    Kind kind() const { return m_kind; }
    // The reply body of a genericError; empty for the other cases.
    const QString &genericText() const { return m_text; }

    // The fixed text of the case, e.g. "The user is not authorized."; never the body text.
    QString localizedDescription() const;
    // The case for the logs, e.g. "unauthorized" or genericError("Service down").
    QString description() const;

    // Same case; two generic errors also need equal texts.
    bool operator==(const ResponseError &other) const {
        return m_kind == other.m_kind && m_text == other.m_text;
    }

private:
    ResponseError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};
