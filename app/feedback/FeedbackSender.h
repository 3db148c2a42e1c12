#pragma once

#include "app/feedback/Zendesk.h"

#include <QList>
#include <QString>
#include <optional>

// One report as the form hands it over.
struct FeedbackTicket {
    QString name;
    QString email;
    QString subject;
    QString message;
    QList<ZendeskCustomField> customFields;
    // A file to go with the ticket; it is uploaded first and the ticket names its token.
    std::optional<QString> attachmentPath;
};

// Files a ticket with its attachment: a file that can't be read, is too large or is refused
// by the help desk ends the send with an error that says so, never with a ticket that lacks
// the file. Completes exactly once, on the main queue.
class FeedbackSender final {
public:
    FeedbackSender() = delete;

    static void send(const FeedbackTicket &ticket, Zendesk::TicketCompletion onCompletion);
};
