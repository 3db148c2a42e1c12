#include "app/ui/controls/AppFonts.h"

#include <QDir>
#include <QFontDatabase>

#ifndef QUORLIN_FONT_DIRECTORY
#define QUORLIN_FONT_DIRECTORY ""
#endif

namespace {

QString &loadedFamily() {
    static QString family;
    return family;
}

const QString kFamily = QStringLiteral("Inter");

// Whether the desktop's font configuration already offers the family in the four weights
// (the packaged fonts are installed system-wide): loading the same files again costs more
// than the rest of the start-up together.
bool installedFamilyComplete() {
    int found = 0;
    const QStringList styles = QFontDatabase::styles(kFamily);
    for (const int weight : {QFont::Thin, QFont::Light, QFont::Normal, QFont::Bold}) {
        for (const QString &style : styles) {
            if (QFontDatabase::weight(kFamily, style) == weight &&
                !QFontDatabase::italic(kFamily, style)) {
                ++found;
                break;
            }
        }
    }
    return found == 4;
}

}  // namespace

bool AppFonts::load() {
    static const bool loaded = [] {
        if (installedFamilyComplete()) {
            loadedFamily() = kFamily;
            return true;
        }
        const QDir directory(QStringLiteral(QUORLIN_FONT_DIRECTORY));
        int count = 0;
        for (const char *file :
             {"Inter-Thin.otf", "Inter-Light.otf", "Inter-Regular.otf", "Inter-Bold.otf"}) {
            const int id =
                QFontDatabase::addApplicationFont(directory.filePath(QString::fromLatin1(file)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (id >= 0 && !families.isEmpty()) {
                loadedFamily() = families.first();
                ++count;
            }
        }
        return count == 4;
    }();
    return loaded;
}

QString AppFonts::family() {
    // The first screen that asks loads the family, so that no start-up path can forget it.
    load();
    return loadedFamily().isEmpty() ? QFont().family() : loadedFamily();
}

QFont AppFonts::font(double size, Weight weight) {
    QFont font(family());
    font.setPixelSize(qMax(1, qRound(size)));
    switch (weight) {
        case Weight::thin:
            font.setWeight(QFont::Thin);
            break;
        case Weight::light:
            font.setWeight(QFont::Light);
            break;
        case Weight::regular:
            font.setWeight(QFont::Normal);
            break;
        case Weight::bold:
            font.setWeight(QFont::Bold);
            break;
    }
    return font;
}
