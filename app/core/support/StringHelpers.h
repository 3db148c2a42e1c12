#pragma once

#include "platform/log/LogText.h"

#include <QString>

enum class TruncationPosition { head, middle, tail };

// Text helpers of the screens. A character is what the user sees as one (a grapheme
// cluster), so no cut ever splits an accented letter or an emoji.
class StringHelpers final {
public:
    StringHelpers() = delete;

    static qsizetype length(const QString &text);
    // The number that begins the text after leading white space, 0 when none does. Always
    // reads "." as the decimal point, whatever the user's locale.
    static float floatValue(const QString &text);
    // The text cut to `limit` characters with the leader marking the cut: head keeps the end,
    // tail the start, middle both ends around the leader. A text within the limit is returned
    // unchanged; for head and tail the result may be longer than the limit by the leader.
    static QString truncated(const QString &text, qsizetype limit, TruncationPosition position,
                             const QString &leader);

    // A text from outside as a log line may carry it (LogText::outside).
    static constexpr qsizetype logTextLimit = LogText::outsideLimit;
    static QString forLog(const QString &text, qsizetype limit = logTextLimit) {
        return LogText::outside(text, limit);
    }
};
