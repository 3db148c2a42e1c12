/*
 * Measures and cuts text by grapheme clusters and reads a leading number. characters splits the
 * text at the grapheme boundaries; length counts the pieces and truncated joins ranges of them, so
 * both agree on what one character is.
 */
#include "app/core/support/StringHelpers.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {

QStringList characters(const QString &text) {
    QStringList result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        result << text.mid(start, end - start);
        start = end;
    }
    return result;
}

QString joined(const QStringList &parts, qsizetype from, qsizetype count) {
    return parts.mid(from, count).join(QString());
}

}  // namespace

qsizetype StringHelpers::length(const QString &text) {
    return characters(text).size();
}

float StringHelpers::floatValue(const QString &text) {
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch()) return 0.0f;
    bool ok = false;
    // A matched number can still fail to convert when it is out of float's range, such as 1e999,
    // and then gives 0.
    const float value = match.captured(1).toFloat(&ok);
    return ok ? value : 0.0f;
}

QString StringHelpers::truncated(const QString &text, qsizetype limit, TruncationPosition position,
                                 const QString &leader) {
    const QStringList parts = characters(text);
    const qsizetype count = parts.size();
    if (count <= limit) return text;
    // A negative limit counts as 0, which leaves only the leader.
    limit = std::max<qsizetype>(limit, 0);
    switch (position) {
        case TruncationPosition::head:
            return leader + joined(parts, count - limit, limit);
        case TruncationPosition::tail:
            return joined(parts, 0, limit) + leader;
        case TruncationPosition::middle: {
            // A leader longer than the limit leaves no room on either side.
            const float room = static_cast<float>(std::max<qsizetype>(limit - length(leader), 0));
            // An odd room gives its extra character to the front: a limit of 8 with a leader of 3
            // leaves 5, so 3 come from the start and 2 from the end, 8 in all.
            const auto front = static_cast<qsizetype>(std::ceil(room / 2.0f));
            const auto back = static_cast<qsizetype>(std::floor(room / 2.0f));
            return joined(parts, 0, front) + leader + joined(parts, count - back, back);
        }
    }
    return text;
}
