/*
 * Builds the descriptions of replies that the fake service later sends; nothing here touches a
 * socket. The static functions start a reply, and after() and withHeader() each return a changed
 * copy, so calls can be chained and a shared reply stays as it was.
 */
#include "FakeReply.h"

FakeReply FakeReply::json(int status, const nlohmann::json &body) {
    return text(status, QByteArray::fromStdString(body.dump()), "application/json");
}

FakeReply FakeReply::text(int status, const QByteArray &body, const QByteArray &contentType) {
    FakeReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

FakeReply FakeReply::empty(int status) {
    FakeReply reply;
    reply.status = status;
    return reply;
}

FakeReply FakeReply::dropped() {
    FakeReply reply;
    reply.drop = true;
    return reply;
}

FakeReply FakeReply::after(double seconds) const {
    FakeReply copy = *this;
    copy.delay = seconds;
    return copy;
}

// Appends without looking for the name, so adding a header twice sends it twice, and a
// Content-Type given here joins the one from text().
FakeReply FakeReply::withHeader(const QByteArray &name, const QByteArray &value) const {
    FakeReply copy = *this;
    copy.headers.append({name, value});
    return copy;
}

// The body stays empty; only the byte count is kept, and the sender makes the filler from it.
FakeReply FakeReply::huge(qint64 bytes, bool declaresLength) {
    FakeReply reply = text(200, {}, "application/json");
    reply.generatedBodyBytes = bytes;
    reply.declaresLength = declaresLength;
    return reply;
}

FakeReply FakeReply::trickled(const QByteArray &body, double secondsPerByte) {
    FakeReply reply = text(200, body, "application/json");
    reply.secondsPerByte = secondsPerByte;
    return reply;
}
