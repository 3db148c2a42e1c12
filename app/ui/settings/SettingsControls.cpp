/*
 * Makes the labels, buttons and check boxes of the settings tabs with one common setup, and
 * supplies the name and version texts shown there. The makers pass on the parent, which then owns
 * the widget, and leave its place in a layout to the caller.
 */
#include "app/ui/settings/SettingsControls.h"

#include "app/core/support/MVConstants.h"
#include "platform/bundle/Bundle.h"

#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QLabel *settingsLabel(QWidget *parent, const char *name, const QString &text, LabelWrap wrap) {
    auto *made = new QLabel(text, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setWordWrap(wrap == LabelWrap::words);
    return made;
}

QLabel *settingsHeading(QWidget *parent, const char *name, const QString &text) {
    // Built on settingsLabel with its default wrap, so a long heading breaks into lines too.
    QLabel *made = settingsLabel(parent, name, text);
    // Changing a copy of the label's font keeps its family and size and alters only the weight.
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

QString shownAppName() {
    const QString name = Bundle::name();
    return name.isEmpty() ? MVConstants::appName() : name;
}

QString shownVersion() {
    const QString version = Bundle::version();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QHBoxLayout *versionHeader(QWidget *name, QWidget *title, QWidget *value) {
    // The row is made without a parent; the caller's addLayout takes ownership of it.
    auto *row = new QHBoxLayout();
    row->addWidget(name);
    row->addStretch();
    row->addWidget(title);
    row->addWidget(value);
    return row;
}
