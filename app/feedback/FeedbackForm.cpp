#include "app/feedback/FeedbackForm.h"

#include "app/core/support/LocalizedString.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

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

QList<ZendeskCustomField> ticketCustomFields(ZendeskTicketType type, const QString &name,
                                             const FeedbackEnvironment &environment) {
    using F = ZendeskCustomFields;
    // The help desk files tickets by these system values; this client runs on Linux.
    return {
        {F::productName, environment.productName},
        {F::operatingSystemInternal, QStringLiteral("Linux")},
        {F::operatingSystem, QStringLiteral("linux")},
        {F::operatingSystem2, QStringLiteral("linux")},
        {F::productVersion, QStringLiteral("Version ") + environment.shortVersion +
                                QStringLiteral(" Build ") + environment.buildVersion},
        {F::ticketType, rawValue(type)},
        {F::userName, name},
        {F::name, name.isEmpty() ? QStringLiteral("unknown") : name},
        {F::mvUserName, environment.accountUserName.value_or(QStringLiteral("not logged in"))},
    };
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
    return localizedString("feedbackAttachmentUnreadable", "%1 can't be read.").arg(fileName);
}

QString attachmentTooLargeText(const QString &fileName, qint64 limit) {
    // The same figure whatever the user's locale.
    const QString size =
        QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat);
    return localizedString("feedbackAttachmentTooLarge",
                           "%1 is larger than %2, the most that can be sent.")
        .arg(fileName, size);
}

std::optional<QString> attachmentProblem(const QString &path, qint64 limit) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists() || !info.isFile()) {
        return localizedString("feedbackAttachmentNotAFile", "%1 is not a file that can be sent.")
            .arg(name);
    }
    if (!info.isReadable()) return attachmentUnreadableText(name);
    if (info.size() > limit) return attachmentTooLargeText(name, limit);
    return std::nullopt;
}
