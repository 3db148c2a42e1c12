#include "app/ui/settings/SettingsControls.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>

QLabel *settingsLabel(QWidget *parent, const char *name, const QString &text, LabelWrap wrap) {
    auto *made = new QLabel(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setWordWrap(wrap == LabelWrap::words);
    return made;
}

QLabel *settingsHeading(QWidget *parent, const char *name, const QString &text) {
    QLabel *made = settingsLabel(parent, name, text);
    QFont font = made->font();
    font.setBold(true);
    made->setFont(font);
    return made;
}

QPushButton *settingsButton(QWidget *parent, const char *name, const QString &title) {
    auto *made = new QPushButton(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(title);
    made->setAutoDefault(false);
    return made;
}

QCheckBox *settingsCheckBox(QWidget *parent, const char *name, const QString &title) {
    auto *made = new QCheckBox(title, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAccessibleName(title);
    return made;
}
