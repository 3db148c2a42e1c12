#pragma once

#include <QColor>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QTextEdit;

// Rich text of the screens' message views.
namespace TextViewHelpers {

// The part of the text a link covers and the address it leads to.
using Links = std::vector<std::pair<QString, QString>>;

// Sets the first occurrence of `part` (case-sensitive) in bold of `fontSize`; everything else
// stays. A part that does not occur changes nothing.
void makeBold(QTextEdit &view, const QString &part, double fontSize);

// Replaces the view's text with `text` in light weight of `fontSize`, in `color`, aligned as
// the view is, with 2 points between lines; the first occurrence of each link's part becomes
// that link, in `linkColor` or, without one, white and underlined. A part that does not occur
// is skipped. The view becomes selectable, its links reachable by mouse and keyboard.
void setLinkedText(QTextEdit &view, const QString &text, const QColor &color, const Links &links,
                   const std::optional<QColor> &linkColor, double fontSize);

}  // namespace TextViewHelpers
