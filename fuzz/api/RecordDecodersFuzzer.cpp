// Feeds arbitrary bytes to every record decoder of the service's data model, as a single
// record and as a list, and to the text readers underneath. Any crash, sanitizer report or
// escaped exception is a fault: every decoder must answer with a value or an error. The
// server and country lists read straight from the text must also match, record for record
// or error for error, what the same lists give through a parsed document.
#include "api/model/ApiJsonDecoder.h"
#include "api/model/ClientVersion.h"
#include "api/model/ConsumerConfiguration.h"
#include "api/model/Country.h"
#include "api/model/Device.h"
#include "api/model/FavoriteCountry.h"
#include "api/model/FavoriteItem.h"
#include "api/model/GeoLocation.h"
#include "api/model/NumberText.h"
#include "api/model/OAuthToken.h"
#include "api/model/Server.h"
#include "api/model/ServiceDate.h"
#include "api/model/Status.h"
#include "api/model/User.h"
#include "tests/api/model/RecordPortrait.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

template <class T>
void decodeBoth(const JsonDecoder &decoder, const nlohmann::json &document) {
    const auto one = decoder.decode<T>(document);
    if (!one) (void)one.error->description();
    const auto list = decoder.decodeArray<T>(document);
    if (!list) (void)list.error->description();
}

void useServers(const JsonDecoder &decoder, const nlohmann::json &document) {
    const auto servers = decoder.decodeArray<Server>(document);
    if (!servers) return;
    for (const auto &server : *servers.value) {
        (void)server->statistics().load();
        (void)server->description();
        (void)server->location()->encode().dump();
        for (const auto &configuration : server->configurations()) {
            (void)configuration.encode().dump();
        }
    }
}

template <class T>
void expectSameListFromText(const QByteArray &bytes) {
    const JsonDecoder decoder;
    const QStringList fromText = RecordPortrait::ofList(decoder.decodeArrayFromText<T>(bytes));
    const QStringList fromDocument = RecordPortrait::ofList(decoder.decodeArray<T>(bytes));
    if (fromText == fromDocument) return;
    std::fprintf(stderr, "from the text:\n%s\nthrough a document:\n%s\n",
                 qPrintable(fromText.join('\n')), qPrintable(fromDocument.join('\n')));
    std::abort();
}

void useConfiguration(const JsonDecoder &decoder, const nlohmann::json &document) {
    const auto configuration = decoder.decode<ConsumerConfiguration>(document);
    if (!configuration) return;
    const std::string encoded = (*configuration.value)->encode().dump();
    (void)decoder.decode<ConsumerConfiguration>(QByteArray::fromStdString(encoded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    (void)NumberText::wholeNumber(text);
    (void)NumberText::realNumber(text);
    (void)ServiceDate::parse(text);
    (void)ClientVersion::fromText(QString::fromUtf8(bytes));

    expectSameListFromText<Server>(bytes);
    expectSameListFromText<Country>(bytes);

    const auto parsed = JsonDecoder::parse(bytes);
    if (!parsed) return 0;
    const nlohmann::json &document = *parsed.value;

    const JsonDecoder plain;
    decodeBoth<GeoLocation>(plain, document);
    decodeBoth<Country>(plain, document);
    decodeBoth<FavoriteItem>(plain, document);
    decodeBoth<FavoriteCountry>(plain, document);
    decodeBoth<Server>(plain, document);
    decodeBoth<User>(plain, document);
    decodeBoth<Device>(plain, document);
    decodeBoth<OAuthToken>(plain, document);
    decodeBoth<Status>(plain, document);
    decodeBoth<ClientVersion>(plain, document);
    decodeBoth<ConsumerConfiguration>(plain, document);
    decodeBoth<OAuthToken>(ApiJsonDecoder(ApiVersion::v2), document);
    useServers(plain, document);
    useConfiguration(plain, document);
    return 0;
}
