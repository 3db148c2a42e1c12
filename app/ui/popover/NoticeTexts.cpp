/*
 * Builds the wording of the popover's notice screens as functions that return strings and keep no
 * state. A text is fetched through localizedString by key, with the English wording beside it, and
 * passes through filled where it names the application. The phrase to stress is fetched apart from
 * its message, and withBoldPhrase joins the two into rich text. The kill switch explanation takes
 * two steps: it is fetched with its "{error}" mark still in place, and killswitchLook later fills
 * that mark from the current facts.
 */
#include "app/ui/popover/NoticeTexts.h"

#include "app/core/support/LocalizedString.h"
#include "app/core/support/MVConstants.h"

namespace {

// Replaces every "%@" in the text, so a message may name the application more than once. The text
// is taken by value because replace edits in place.
QString filled(QString text) {
    return text.replace(QStringLiteral("%@"), MVConstants::appName());
}

// Rich text keeps line breaks only as tags.
QString html(const QString &plain) {
    // Escaping comes first: done the other way round, the inserted tags would be escaped too and
    // show up as text. "a<b\nc" becomes "a&lt;b<br>c".
    return plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

}  // namespace

namespace NoticeTexts {

QString withBoldPhrase(const QString &text, const QString &phrase) {
    // indexOf finds an empty phrase at position 0, which would put an empty pair of bold tags in
    // front; -1 sends that case down the plain path with the phrase that isn't found.
    const qsizetype at = phrase.isEmpty() ? -1 : text.indexOf(phrase);
    if (at < 0) {
        return html(text);
    }
    // The position counts characters of the plain text, so the text is cut first and the three
    // pieces are escaped one by one. For "Please unlock it now" and "unlock it" the cut is at 7,
    // the rest starts at 7 + 9 = 16, and the result is "Please <b>unlock it</b> now".
    return html(text.left(at)) + QStringLiteral("<b>") + html(phrase) + QStringLiteral("</b>") +
           html(text.mid(at + phrase.size()));
}

// The system asks nothing when the profile is added here: the explanation says what the
// button does instead of announcing a system dialog.
QString installProfileMessage() {
    // The name appears twice here, and one call of filled covers both places.
    return filled(localizedString(
        "InstallVpnProfileViewControllerTextView",
        "%@ is using system services to make VPN connections. Please select \"Install VPN "
        "profile\" below in order for %@ to install the required VPN profile.\n\nIf you deny "
        "this step, we won't be able to setup connections for you."));
}

// Has to occur in installProfileMessage letter for letter, quotes included, or withBoldPhrase
// leaves the message without bold. A translation must therefore change both strings together. The
// phrase doesn't pass through filled, so a "%@" in it would not match either.
QString installProfileBoldPhrase() {
    return localizedString("InstallVpnProfileViewControllerBoldPhrase",
                           "select \"Install VPN profile\"");
}

QString installProfileButton() {
    return localizedString("InstallVpnProfileViewControllerInstallProfile", "Install VPN profile");
}

// The keyring asks no program-by-program leave: what the desktop may ask for is its password,
// to unlock the keyring.
QString keychainMessage(bool keyringLocked) {
    // The two states have separate texts and separate bold phrases: call keychainBoldPhrase with
    // the same flag as this function, or the phrase won't be found in the message.
    if (keyringLocked) {
        return filled(localizedString(
            "AllowKeychainAccessViewControllerLockedTextView",
            "Your keyring is locked, so %@ can't read the token it keeps there to make VPN "
            "connections.\n\nPlease unlock it in your desktop's keyring prompt or in its keyring "
            "manager (such as \"Passwords and Keys\"), then select \"Allow keyring access\" to "
            "try again."));
    }
    return filled(localizedString(
        "AllowKeychainAccessViewControllerMessageTextView",
        "We\u00a0securely store your %@ token in your keyring. The system's VPN service will "
        "need to access this data to\u00a0make VPN connections.\n\nPlease unlock your keyring "
        "if your desktop asks for its password, then select \"Allow keyring access\" so you "
        "won't be bothered with this request on each connection.\n\nIf you deny this step, we "
        "won't be able to start connections for you."));
}

QString keychainBoldPhrase(bool keyringLocked) {
    return keyringLocked
               ? localizedString("AllowKeychainAccessViewControllerLockedBoldPhrase",
                                 "unlock it in your desktop's keyring prompt or in its keyring "
                                 "manager")
               : localizedString("AllowKeychainAccessViewControllerBoldPhrase",
                                 "unlock your keyring if your desktop asks for its password, "
                                 "then select \"Allow keyring access\"");
}

// The item lives in the desktop's keyring: the button names the same thing as the text.
QString keychainButton() {
    return localizedString("AllowKeychainAccessViewControllerAccessButton", "Allow keyring access");
}

QString keychainFaqLink() {
    return localizedString("AllowKeychainAccessViewControlleropenFaq",
                           "More Information?\nOpen FAQ...");
}

QString killswitchTitle() {
    return localizedString("KillswitchViewControllerTitle", "Unable to connect!");
}

QString killswitchDescriptionText() {
    return localizedString(
        "KillswitchViewControllerDesc",
        "We activated the kill switch to protect your privacy. Please close any sensitive "
        "program or website before unblocking your connection.\n\nWhile the kill switch is on "
        "your internet is blocked and the system will try to reconnect.\n\n{error}");
}

QString killswitchDescription(const QString &descriptionText,
                              const std::optional<QString> &errorMessage) {
    // Nothing is put between the label and the message, so "timeout" gives "Error:timeout". A
    // message that is present but empty still leaves the label; only an absent one removes the
    // mark without a trace.
    const QString replacement =
        errorMessage
            ? localizedString("KillswitchViewControllerErrorText", "Error:") + *errorMessage
            : QString();
    // Works on a copy, so the caller's text keeps its mark and can be filled again when the facts
    // change.
    return QString(descriptionText).replace(QStringLiteral("{error}"), replacement);
}

QString killswitchUnblockButton() {
    return localizedString("KillswitchViewControllerUnblock", "Unblock connection");
}

// The first matching case wins: a silent charon, then an unblock under way, then the plain state.
// The connection error is therefore shown only in the last case, while an unblock during silence
// still changes the wording of the first.
KillswitchLook killswitchLook(const QString &descriptionText, const KillswitchFacts &facts) {
    if (!facts.charonAnswers) {
        const QString silent =
            facts.unblocking
                ? localizedString("KillswitchViewControllerCharonSilentUnblocking",
                                  "The VPN service (strongSwan charon) doesn't answer, so the "
                                  "kill switch may still block your internet. It is taken out "
                                  "as soon as charon answers again.")
                : localizedString("KillswitchViewControllerCharonSilent",
                                  "The VPN service (strongSwan charon) doesn't answer, so the "
                                  "kill switch may still block your internet. Unblock the "
                                  "connection to have it taken out as soon as charon answers "
                                  "again.");
        // The silence is passed as if it were the error message, so it gets the "Error:" label and
        // takes the place of facts.errorMessage.
        return {killswitchTitle(), killswitchDescription(descriptionText, silent)};
    }
    if (facts.unblocking) {
        const QString waiting = localizedString(
            "KillswitchViewControllerUnblockingDesc",
            "Waiting for the VPN service to take the kill switch out; your internet stays "
            "blocked until then.");
        // Waiting is no error: the mark is replaced directly here, going round
        // killswitchDescription and its label.
        return {localizedString("KillswitchViewControllerUnblockingTitle", "Unblocking…"),
                QString(descriptionText).replace(QStringLiteral("{error}"), waiting)};
    }
    return {killswitchTitle(), killswitchDescription(descriptionText, facts.errorMessage)};
}

QString connectionIssueTitle() {
    return localizedString("ConnectionIssueViewControllerTitle", "No network!");
}

// Something answered, but not the service speaking its API (a network's sign-in page, a
// proxy): there is a network, so the heading must not say there is none.
QString serviceUnreadableTitle() {
    return localizedString("ConnectionIssueViewControllerUnreadableTitle", "Unreadable answer!");
}

QString connectionIssueDescription() {
    return filled(localizedString("ConnectionIssueViewControllerDesc",
                                  "There was a problem with your internet connection. Do you "
                                  "want to let %@ analyze this issue?"));
}

QString connectionIssueButton() {
    return localizedString("ConnectionIssueViewControllerActionButton", "Check connection");
}

}  // namespace NoticeTexts
