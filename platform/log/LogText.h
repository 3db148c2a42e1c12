#pragma once

#include <QString>

namespace LogText {

// How much of a text from outside a log line keeps.
inline constexpr qsizetype outsideLimit = 100;

// A text from outside (a network's name, what a banner page or a feed sends) as a log line
// may carry it: line breaks written as \n and \r, so that it stays on its line, and a text
// longer than `limit` UTF-16 units cut to `limit` characters (never inside one), followed by
// its whole length. Whatever the outside hands over, the line stays short and costs no more
// than a short text.
QString outside(const QString &text, qsizetype limit = outsideLimit);

}  // namespace LogText
