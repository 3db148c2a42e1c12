#include "app/ui/controls/AppFonts.h"

#include <QApplication>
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

bool registerFamily() {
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
}

QFont fontOf(const QString &family, double size, AppFonts::Weight weight) {
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(size)));
    switch (weight) {
        case AppFonts::Weight::thin:
            font.setWeight(QFont::Thin);
            break;
        case AppFonts::Weight::light:
            font.setWeight(QFont::Light);
            break;
        case AppFonts::Weight::regular:
            font.setWeight(QFont::Normal);
            break;
        case AppFonts::Weight::bold:
            font.setWeight(QFont::Bold);
            break;
    }
    return font;
}

}  // namespace

bool AppFonts::load() {
    static const bool loaded = [] {
        const bool complete = registerFamily();
        // One family for the whole program: the popover's screens name their sizes, and the
        // windows that name none (detached, settings, menus) would otherwise draw with the
        // desktop's family beside it.
        if (!loadedFamily().isEmpty() &&
            qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::setFont(fontOf(loadedFamily(), bodySize, Weight::regular));
        }
        return complete;
    }();
    return loaded;
}

QString AppFonts::family() {
    // The first screen that asks loads the family, so that no start-up path can forget it.
    load();
    return loadedFamily().isEmpty() ? QFont().family() : loadedFamily();
}

QFont AppFonts::font(double size, Weight weight) {
    return fontOf(family(), size, weight);
}
