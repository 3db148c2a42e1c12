#include "app/feedback/FeedbackSender.h"

#include "app/feedback/FeedbackForm.h"
#include "platform/runtime/MainQueue.h"

#include <QFile>
#include <QFileInfo>

namespace {

void fail(Zendesk::TicketCompletion onCompletion, const QString &text) {
    MainQueue::async([onCompletion = std::move(onCompletion), text] {
        onCompletion(std::nullopt, ZendeskError{text, text});
    });
}

void createTicket(const FeedbackTicket &ticket, Zendesk::TicketCompletion onCompletion,
                  const QStringList &uploads) {
    Zendesk::createTicket(ticket.name, ticket.email, ticket.subject, ticket.message,
                          ticket.customFields, std::move(onCompletion), uploads);
}

}  // namespace

void FeedbackSender::send(const FeedbackTicket &ticket, Zendesk::TicketCompletion onCompletion) {
    if (!ticket.attachmentPath) {
        createTicket(ticket, std::move(onCompletion), {});
        return;
    }
    const QString path = *ticket.attachmentPath;
    // Checked again: the file may have changed since the user picked it.
    if (const auto problem = attachmentProblem(path))
        return fail(std::move(onCompletion), *problem);
    QFile file(path);
    const QString name = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(std::move(onCompletion), attachmentUnreadableText(name));
    }
    const QByteArray data = file.read(Zendesk::maxUploadBytes + 1);
    if (data.size() > Zendesk::maxUploadBytes) {
        return fail(std::move(onCompletion), attachmentTooLargeText(name));
    }
    Zendesk::uploadFile(name, data,
                        [ticket, onCompletion = std::move(onCompletion)](
                            std::optional<QString> token, std::optional<ZendeskError> error) {
                            if (!token) {
                                onCompletion(std::nullopt, error);
                                return;
                            }
                            createTicket(ticket, onCompletion, {*token});
                        });
}
