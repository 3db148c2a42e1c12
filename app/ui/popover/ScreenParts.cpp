/*
 * Makes the labels and buttons of the popover's screens with font, colours and accessibility texts
 * already set. The labels share whiteLabel and differ in size, weight and description, while the
 * buttons get their look from the styled-title helpers. A widget belongs to the parent it is
 * given; with a null parent the caller has to own it.
 */
#include "app/ui/popover/ScreenParts.h"

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/RoundedButton.h"
#include "app/ui/controls/StyledTitle.h"
#include "app/ui/controls/ThemeColor.h"

namespace {

QLabel *whiteLabel(const QString &text, double size, AppFonts::Weight weight, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppFonts::font(size, weight));
    // WindowText is the palette role a label draws its text with. The palette is copied, changed
    // and set again, which leaves the other roles as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

namespace ScreenParts {

QLabel *title(const QString &text, QWidget *parent) {
    return whiteLabel(text, 22, AppFonts::Weight::light, parent);
}

QLabel *message(const QString &text, QWidget *parent) {
    return whiteLabel(text, 13, AppFonts::Weight::regular, parent);
}

QLabel *statusLabel(const QString &description, QWidget *parent) {
    QLabel *label = whiteLabel(QString(), 13, AppFonts::Weight::regular, parent);
    label->setAccessibleDescription(description);
    return label;
}

RoundedButton *mainButton(const QString &title, QWidget *parent) {
    auto *button = new RoundedButton(parent);
    setStyledTitle(*button, title, ThemeColor::buttonTitle());
    button->setButtonColor(ThemeColor::buttonBackground());
    // Set apart from the visible title, so code that changes the title later must set this name
    // again too.
    button->setAccessibleName(title);
    button->setMinimumHeight(40);
    button->setAutoDefault(true);
    return button;
}

RoundedButton *linkButton(const QString &title, QWidget *parent) {
    auto *button = new RoundedButton(parent);
    setLinkTitle(*button, title);
    button->setAccessibleName(title);
    return button;
}

}  // namespace ScreenParts
