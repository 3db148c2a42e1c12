// Any byte stream, cut at any size, gives whole frames or a spoiled stream; every message
// that is accepted reads back the same after framing it again.
#include "app/banner/BannerChannel.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte sets how the stream arrives: in pieces of 1 to 256 bytes.
    const qsizetype piece = qsizetype(data[0]) + 1;
    const QByteArray stream =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    BannerChannel::FrameReader reader(BannerChannel::maxChildFrameBytes);
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.mid(at, piece));
        while (const auto body = reader.next()) {
            if (body->size() > BannerChannel::maxChildFrameBytes) std::abort();
            if (const auto message = BannerChannel::parseChildMessage(*body)) {
                const QByteArray again = BannerChannel::frame(*message).mid(4);
                if (BannerChannel::parseChildMessage(again) != message) std::abort();
            }
            if (const auto request = BannerChannel::parseShowRequest(*body)) {
                if (!BannerChannel::parseShowRequest(BannerChannel::frame(*request).mid(4))) {
                    std::abort();
                }
            }
        }
    }
    return 0;
}
