#include "platform/log/LogText.h"

#include <QTextBoundaryFinder>

namespace {

QString oneLine(QString line) {
    return line.replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
}

// The first `count` characters as the user sees them (grapheme clusters) of the text.
QString firstCharacters(const QString &text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count && finder.toNextBoundary() != -1; ++taken) {
        end = finder.position();
    }
    return text.left(end);
}

}  // namespace

QString LogText::outside(const QString &text, qsizetype limit) {
    if (text.size() <= limit) return oneLine(text);
    // Only a little more than the kept start is cut into characters.
    return oneLine(firstCharacters(text.left(limit + 16), limit)) +
           QStringLiteral("\u2026 (%1 characters)").arg(text.size());
}
