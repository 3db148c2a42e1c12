/*
 * Builds the generic error and turns an error into text, once as a fixed sentence and once as a
 * case name for the logs. Both switches go by the kind alone; the stored reply text appears just
 * in the log form of a generic error.
 */
#include "api/client/ResponseError.h"

// Uses the private constructor, the one way to attach a text; the public conversion from a kind
// leaves it empty.
ResponseError ResponseError::generic(QString text) {
    return ResponseError(genericError, std::move(text));
}

QString ResponseError::localizedDescription() const {
    // Without a default branch, a compiler that checks enum switches can point out a newly added
    // kind that has no text yet.
    switch (m_kind) {
        case genericError:
            return QStringLiteral("Generic error");
        case unknownError:
            return QStringLiteral("Unknown error");
        case badRequest:
            return QStringLiteral("Request error.");
        case unauthorized:
            return QStringLiteral("The user is not authorized.");
        case paymentRequired:
            return QStringLiteral("Payment required.");
        case forbidden:
            return QStringLiteral("Forbidden.");
        case notFound:
            return QStringLiteral("Not found.");
        // The service's own spelling.
        case maximumActivationsReached:
            return QStringLiteral("Maximum ativations reached.");
        case notReachable:
            return QStringLiteral("API not reachable.");
        case redirectRefused:
            return QStringLiteral("The API redirected to another server.");
        case replyTooLarge:
            return QStringLiteral("The API's answer is too large.");
        case httpLibraryMissing:
            return QStringLiteral("The HTTP library can't be loaded.");
    }
    return {};
}

QString ResponseError::description() const {
    switch (m_kind) {
        case genericError: {
            QString text = m_text;
            // Backslashes must be doubled before quotes are escaped; the other way round, the
            // backslash added for a quote would be doubled too. The text say "hi" is logged as
            // genericError("say \"hi\"").
            text.replace('\\', QLatin1String("\\\\")).replace('"', QLatin1String("\\\""));
            return QStringLiteral("genericError(\"%1\")").arg(text);
        }
        case unknownError:
            return QStringLiteral("unknownError");
        case badRequest:
            return QStringLiteral("badRequest");
        case unauthorized:
            return QStringLiteral("unauthorized");
        case paymentRequired:
            return QStringLiteral("paymentRequired");
        case forbidden:
            return QStringLiteral("forbidden");
        case notFound:
            return QStringLiteral("notFound");
        case maximumActivationsReached:
            return QStringLiteral("maximumActivationsReached");
        case notReachable:
            return QStringLiteral("notReachable");
        case redirectRefused:
            return QStringLiteral("redirectRefused");
        case replyTooLarge:
            return QStringLiteral("replyTooLarge");
        case httpLibraryMissing:
            return QStringLiteral("httpLibraryMissing");
    }
    return {};
}
