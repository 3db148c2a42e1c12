// Feeds arbitrary bytes to the control-socket decoder, as a hostile or broken charon could.
// Whatever decodes must encode back to a packet that decodes to the same thing.
#include "platform/vpn/ViciCodec.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    QByteArray stream(reinterpret_cast<const char *>(data), qsizetype(size));
    // As a stream: frames are cut until the bytes run out or the stream is invalid.
    for (;;) {
        const ViciFrame frame = ViciCodec::takeFrame(stream);
        if (frame.state != ViciFrame::State::complete) break;
        const ViciDecodeResult decoded = ViciCodec::decode(frame.payload);
        if (!decoded.packet) continue;
        const auto encoded = ViciCodec::encode(*decoded.packet);
        if (!encoded) continue;  // e.g. an empty name, which we never send
        QByteArray again = *encoded;
        const ViciFrame reframed = ViciCodec::takeFrame(again);
        if (reframed.state != ViciFrame::State::complete) std::abort();
        const ViciDecodeResult redecoded = ViciCodec::decode(reframed.payload);
        if (!redecoded.packet || !(*redecoded.packet == *decoded.packet)) std::abort();
    }
    // As one payload without framing.
    (void)ViciCodec::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
