#pragma once

#include <QString>
#include <optional>

// The texts of the screens that stop a connect until the user acts (the VPN profile, the
// keyring item) and of the blocked-connection and connection-issue screens, with "%@" filled
// with the application's name. Plain functions, so that a test reads them without a display.
namespace NoticeTexts {

// The first occurrence of `phrase` in `text` in bold, as rich text; the rest as it stands.
// Without the phrase the whole text is plain.
QString withBoldPhrase(const QString &text, const QString &phrase);

QString installProfileMessage();
QString installProfileBoldPhrase();
QString installProfileButton();

// While the keyring is locked the screen says how to unlock it instead.
QString keychainMessage(bool keyringLocked);
QString keychainBoldPhrase(bool keyringLocked);
QString keychainButton();
QString keychainFaqLink();

QString killswitchTitle();
// The explanation before the error goes in: it ends in the mark "{error}".
QString killswitchDescriptionText();
// Every mark replaced by "Error:" directly followed by the message, or by nothing without
// one.
QString killswitchDescription(const QString &descriptionText,
                              const std::optional<QString> &errorMessage);
QString killswitchUnblockButton();

// What charon holds, as the blocked-connection screen tells it.
struct KillswitchFacts {
    // The user asked to unblock and charon has not yet told that the block is out.
    bool unblocking = false;
    bool charonAnswers = true;
    std::optional<QString> errorMessage;
};

struct KillswitchLook {
    QString title;
    QString description;
};

// The screen's heading and explanation. While charon doesn't answer, the explanation ends in
// that the block may still hold and what takes it out, rather than in the last connection
// error; while an unblock is under way, in that it is.
KillswitchLook killswitchLook(const QString &descriptionText, const KillswitchFacts &facts);

QString connectionIssueTitle();
// The heading when the service's answer could not be read.
QString serviceUnreadableTitle();
QString connectionIssueDescription();
QString connectionIssueButton();

}  // namespace NoticeTexts
