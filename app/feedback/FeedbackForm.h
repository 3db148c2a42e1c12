#pragma once

#include "app/feedback/Zendesk.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// The decisions of the feedback form, apart from its widgets.

// Whether the text ends in something shaped like an e-mail address. Anchored at the end only,
// so text before a well-formed address doesn't make it fail.
bool isValidEmail(const QString &text);

// Texts count as they stand: a single space is present.
bool isFeedbackFormComplete(const QString &name, const QString &email, const QString &subject,
                            const QString &message);

// What the form reports of the program and the system besides the user's own texts.
struct FeedbackEnvironment {
    QString productName;
    QString shortVersion;
    QString buildVersion;
    // The system the program runs on: distribution, kernel and desktop session
    // (systemDescription()).
    QString systemVersion;
    // The signed-in account's user name; none when signed out.
    std::optional<QString> accountUserName;
    // The in-memory log, every line ending in a line feed.
    QString logText;
};

// The running system in one line: "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64,
// desktop GNOME (wayland)"; a part the system doesn't tell reads "unknown".
QString systemDescription();

// The ticket's text: the user's message as typed, then a line naming the system.
QString ticketMessage(const QString &message, const FeedbackEnvironment &environment);

// The nine diagnostic fields every ticket carries, in the order they are sent.
QList<ZendeskCustomField> ticketCustomFields(ZendeskTicketType type, const QString &name,
                                             const FeedbackEnvironment &environment);

// The value of the log field: three header lines and the log; empty when nothing is recorded.
QString debugLogText(const FeedbackEnvironment &environment);

// The nine fields and, when the user adds it, the log last.
QList<ZendeskCustomField> feedbackCustomFields(ZendeskTicketType type, const QString &name,
                                               bool attachDebugLog,
                                               const FeedbackEnvironment &environment);

// A file the user picked to go with the ticket.
struct LocalFile {
    // The last path component of the URL's encoded text: escapes stay as they are.
    QString fileName;
    QUrl fileUrl;

    static LocalFile fromUrl(const QUrl &url);
    bool operator==(const LocalFile &) const = default;
};

// The names separated by ", "; empty for no file.
QString attachmentListText(const QList<LocalFile> &files);

QString attachmentUnreadableText(const QString &fileName);
QString attachmentTooLargeText(const QString &fileName, qint64 limit = Zendesk::maxUploadBytes);

QString attachmentNotAFileText(const QString &fileName);

// Why a picked file can't go with the ticket; none when it can. Only a regular file the user
// may read, within the limit, can go. Never waits: a FIFO or a device is refused by its type
// before anything opens it.
std::optional<QString> attachmentProblem(const QString &path,
                                         qint64 limit = Zendesk::maxUploadBytes);

// The bytes of a picked file, or why it can't go (the same reasons, checked again on the
// opened file, which may have changed since it was picked; a file that grows past the limit
// while it is read is refused too).
struct AttachmentContent {
    QByteArray data;
    std::optional<QString> problem;
};
AttachmentContent readAttachment(const QString &path, qint64 limit = Zendesk::maxUploadBytes);
