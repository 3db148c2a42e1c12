/*
 * Formats message text by finding a substring's index and merging a character format over that
 * range. setLinkedText() rebuilds the whole document and then lays links over it, while makeBold()
 * changes what is already there, so bold must be applied after the text is set or it is lost.
 */
#include "app/ui/controls/TextViewHelpers.h"

#include "app/ui/controls/AppFonts.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace TextViewHelpers {

namespace {

// Selects [start, start + length) of the document.
QTextCursor rangeCursor(QTextDocument *document, int start, int length) {
    QTextCursor cursor(document);
    // The first call moves anchor and position together; the second moves just the position, which
    // leaves the range selected.
    cursor.setPosition(start);
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    return cursor;
}

}  // namespace

void makeBold(QTextEdit &view, const QString &part, double fontSize) {
    if (part.isEmpty()) return;
    const int start = view.document()->toPlainText().indexOf(part, 0, Qt::CaseSensitive);
    if (start < 0) return;
    QTextCharFormat bold;
    // Merging just the properties the font sets explicitly leaves the range's other formatting,
    // such as its colour or a link, in place.
    bold.setFont(AppFonts::font(fontSize, AppFonts::Weight::bold),
                 QTextCharFormat::FontPropertiesSpecifiedOnly);
    rangeCursor(view.document(), start, static_cast<int>(part.size())).mergeCharFormat(bold);
}

void setLinkedText(QTextEdit &view, const QString &text, const QColor &color, const Links &links,
                   const std::optional<QColor> &linkColor, double fontSize) {
    auto *document = view.document();
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextBlockFormat paragraph;
    paragraph.setAlignment(view.alignment());
    paragraph.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    // A cleared document still holds one empty paragraph. It takes the first line, which is why
    // insertBlock() starts with the second.
    cursor.setBlockFormat(paragraph);
    QTextCharFormat base;
    base.setFont(AppFonts::font(fontSize, AppFonts::Weight::light));
    base.setForeground(color);
    // Each line of the text is its own paragraph, with the same style.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock(paragraph, base);
        cursor.insertText(lines.at(i), base);
    }
    for (const auto &[part, target] : links) {
        if (part.isEmpty()) continue;
        // An index in `text` is also a document position, because a paragraph break takes one
        // position just as the newline did: in "ab\ncd" the part "cd" starts at 3 in both.
        const int start = text.indexOf(part, 0, Qt::CaseSensitive);
        if (start < 0) continue;
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(target);
        link.setForeground(linkColor.value_or(Qt::white));
        if (!linkColor) link.setFontUnderline(true);
        // Merging keeps the base font and adds no characters, so positions found for later links
        // still hold.
        rangeCursor(document, start, static_cast<int>(part.size())).mergeCharFormat(link);
    }
    cursor.endEditBlock();
    view.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                 Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

}  // namespace TextViewHelpers
