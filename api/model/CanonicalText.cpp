#include "api/model/CanonicalText.h"

#include <QList>

namespace {

// Below U+0300 nothing composes and nothing is a surrogate: such a text is already in
// composed form, and its UTF-16 order is its scalar order.
bool isSimple(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x300) return false;
    }
    return true;
}

int compareScalars(const QString &a, const QString &b) {
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

}  // namespace

int CanonicalText::compare(const QString &a, const QString &b) {
    if (isSimple(a) && isSimple(b)) {
        const int order = QString::compare(a, b, Qt::CaseSensitive);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    return compareScalars(a.normalized(QString::NormalizationForm_C),
                          b.normalized(QString::NormalizationForm_C));
}
