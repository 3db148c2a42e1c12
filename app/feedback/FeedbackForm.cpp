/*
 * Decides what a feedback report contains and whether it may go. One part checks the typed texts,
 * another builds the ticket's message and its diagnostic fields from a FeedbackEnvironment, and
 * the last names picked files and puts into words why one can't be sent. attachmentProblem() and
 * readAttachment() share problemOf(), so a file is refused in the same words when it is checked
 * and when it is read.
 */
#include "app/feedback/FeedbackForm.h"

#include "app/core/support/LocalizedString.h"
#include "platform/input/OutsideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>

bool isValidEmail(const QString &text) {
    // The apostrophe after the ampersand is the typographic one.
    static const QRegularExpression pattern(
        QStringLiteral("[a-zA-Z0-9.!#$%&\u2019*+\\/=?_`{|}~-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-]{2,}$"));
    return pattern.isValid() && pattern.match(text).hasMatch();
}

bool isFeedbackFormComplete(const QString &name, const QString &email, const QString &subject,
                            const QString &message) {
    return !subject.isEmpty() && !name.isEmpty() && !message.isEmpty() && isValidEmail(email);
}

// The typed name goes out twice: as it is in userName, and in name with "unknown" in place of an
// empty one. With shortVersion 2.1 and buildVersion 340 the version field reads "Version 2.1 Build
// 340".
QList<ZendeskCustomField> ticketCustomFields(ZendeskTicketType type, const QString &name,
                                             const FeedbackEnvironment &environment) {
    using F = ZendeskCustomFields;
    // The three system fields are drop-downs of the help-desk account, which lists only the
    // values of the platform the service files this client under (the service's own "os" is
    // "mac" likewise); a value it doesn't list leaves the field empty. The real system goes
    // into the ticket's text (ticketMessage()).
    return {
        {F::productName, environment.productName},
        {F::operatingSystemInternal, QStringLiteral("Mac OS")},
        {F::operatingSystem, QStringLiteral("mac_os")},
        {F::operatingSystem2, QStringLiteral("mac_os")},
        {F::productVersion, QStringLiteral("Version ") + environment.shortVersion +
                                QStringLiteral(" Build ") + environment.buildVersion},
        {F::ticketType, rawValue(type)},
        {F::userName, name},
        {F::name, name.isEmpty() ? QStringLiteral("unknown") : name},
        {F::mvUserName, environment.accountUserName.value_or(QStringLiteral("not logged in"))},
    };
}

QString systemDescription() {
    const auto orUnknown = [](const QString &text) {
        return text.isEmpty() ? QStringLiteral("unknown") : text;
    };
    // A list such as "ubuntu:GNOME", most specific first.
    QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    // The list "ubuntu:GNOME" becomes "ubuntu/GNOME". The session name below is asked for only
    // when this variable is unset or empty, and is taken as it is.
    desktop.replace(QLatin1Char(':'), QLatin1Char('/'));
    if (desktop.isEmpty()) desktop = qEnvironmentVariable("DESKTOP_SESSION");
    QString text = orUnknown(QSysInfo::prettyProductName()) + QStringLiteral(", kernel ") +
                   orUnknown(QSysInfo::kernelVersion()) + QStringLiteral(", desktop ") +
                   orUnknown(desktop);
    // The session type is an extra: without it the brackets are left out, whereas a missing
    // desktop still shows as "unknown".
    if (const QString session = qEnvironmentVariable("XDG_SESSION_TYPE"); !session.isEmpty())
        text += QStringLiteral(" (") + session + QLatin1Char(')');
    return text;
}

QString ticketMessage(const QString &message, const FeedbackEnvironment &environment) {
    return message + QStringLiteral("\n\nSystem: ") + environment.systemVersion;
}

QString debugLogText(const FeedbackEnvironment &environment) {
    if (environment.logText.isEmpty()) return QString();
    return environment.productName + QStringLiteral("\n V: ") + environment.shortVersion +
           QStringLiteral("\n Sys: ") + environment.systemVersion + QLatin1Char('\n') +
           environment.logText;
}

QList<ZendeskCustomField> feedbackCustomFields(ZendeskTicketType type, const QString &name,
                                               bool attachDebugLog,
                                               const FeedbackEnvironment &environment) {
    QList<ZendeskCustomField> fields = ticketCustomFields(type, name, environment);
    // The field is sent whenever the user asks for the log, with an empty value if nothing was
    // recorded.
    if (attachDebugLog) fields.append({ZendeskCustomFields::vpnLog, debugLogText(environment)});
    return fields;
}

LocalFile LocalFile::fromUrl(const QUrl &url) {
    QString encoded = QString::fromUtf8(url.toEncoded());
    while (encoded.endsWith(QLatin1Char('/'))) encoded.chop(1);
    return {encoded.mid(encoded.lastIndexOf(QLatin1Char('/')) + 1), url};
}

QString attachmentListText(const QList<LocalFile> &files) {
    QStringList names;
    for (const LocalFile &file : files) names.append(file.fileName);
    return names.join(QStringLiteral(", "));
}

QString attachmentUnreadableText(const QString &fileName) {
    return localizedString("feedbackAttachmentUnreadable", "\"%1\" can't be read.").arg(fileName);
}

// The traditional format counts in steps of 1024 with the units kB and MB, here without decimals:
// 5242880 bytes read "5 MB".
QString attachmentTooLargeText(const QString &fileName, qint64 limit) {
    // The same figure whatever the user's locale.
    const QString size =
        QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat);
    // Both values go in with one arg() call, so a file name containing "%2" isn't taken for the
    // place of the size.
    return localizedString("feedbackAttachmentTooLarge",
                           "\"%1\" is larger than %2, the most that can be sent.")
        .arg(fileName, size);
}

QString attachmentNotAFileText(const QString &fileName) {
    return localizedString("feedbackAttachmentNotAFile", "\"%1\" is not a file that can be sent.")
        .arg(fileName);
}

namespace {

// The form's words for why a picked file can't go.
std::optional<QString> problemOf(const QString &path, const OutsideFile &file, qint64 limit) {
    if (!file.problem()) return std::nullopt;
    const QString name = QFileInfo(path).fileName();
    switch (*file.problem()) {
        case OutsideFile::Problem::missing:
        case OutsideFile::Problem::notRegularFile:
            return attachmentNotAFileText(name);
        case OutsideFile::Problem::tooLarge:
            return attachmentTooLargeText(name, limit);
        case OutsideFile::Problem::unreadable:
            return attachmentUnreadableText(name);
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new problem isn't handled.
    return attachmentUnreadableText(name);
}

}  // namespace

std::optional<QString> attachmentProblem(const QString &path, qint64 limit) {
    return problemOf(path, OutsideFile::open(path, limit), limit);
}

AttachmentContent readAttachment(const QString &path, qint64 limit) {
    OutsideFile file = OutsideFile::read(path, limit);
    // The problem is looked at before the bytes, so a refused file yields empty data together with
    // its reason, and nothing of a partial read gets out.
    if (auto problem = problemOf(path, file, limit)) return {{}, std::move(problem)};
    return {file.bytes(), std::nullopt};
}
