/*
 * Sends a feedback ticket, first reading and uploading its attachment if there is one, and passes
 * a failure there to the completion instead of going on to the next step.
 */
#include "app/feedback/FeedbackSender.h"

#include "app/feedback/FeedbackForm.h"
#include "platform/runtime/MainQueue.h"

#include <QFileInfo>

namespace {

// Queued rather than called at once, so the completion doesn't run inside send() when the file is
// refused before any request is made.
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
    AttachmentContent content = readAttachment(path);
    if (content.problem) return fail(std::move(onCompletion), *content.problem);
    // The callback holds its own copies of the ticket and the completion, as the upload may reply
    // after send() has returned and the caller's ticket is gone.
    Zendesk::uploadFile(QFileInfo(path).fileName(), content.data,
                        [ticket, onCompletion = std::move(onCompletion)](
                            std::optional<QString> token, std::optional<ZendeskError> error) {
                            if (!token) {
                                onCompletion(std::nullopt, error);
                                return;
                            }
                            createTicket(ticket, onCompletion, {*token});
                        });
}
