/*
 * Holds one process-wide default probe behind a mutex and converts probes from and to JSON. The
 * default is created on the first request and then handed out as the same shared object until it
 * is replaced.
 */
#include "api/model/ConnectionCheckEndpoint.h"

#include "api/model/KeyedDecodingContainer.h"
#include "platform/bundle/DeploymentSettings.h"

#include <mutex>

namespace {

std::mutex defaultMutex;
std::shared_ptr<ConnectionCheckEndpoint> defaultInstance;

}  // namespace

std::shared_ptr<ConnectionCheckEndpoint> ConnectionCheckEndpoint::defaultEndpoint() {
    // Decoders may run off the main thread.
    const std::lock_guard lock(defaultMutex);
    // Check and creation happen under one lock, so two threads asking first still get the same
    // object. After a null was set, this builds the built-in probe again.
    if (!defaultInstance) {
        defaultInstance = std::make_shared<ConnectionCheckEndpoint>(
            DeploymentSettings::shared().captivePortalProbeUrl,
            QStringLiteral("<HTML><HEAD><TITLE>Success</TITLE></HEAD><BODY>Success</BODY></HTML>"));
    }
    return defaultInstance;
}

void ConnectionCheckEndpoint::setDefaultEndpoint(
    std::shared_ptr<ConnectionCheckEndpoint> endpoint) {
    const std::lock_guard lock(defaultMutex);
    // Holders of the previous default keep it; only later calls see the new one.
    defaultInstance = std::move(endpoint);
}

std::shared_ptr<ConnectionCheckEndpoint> ConnectionCheckEndpoint::decode(
    const KeyedDecodingContainer &container) {
    // Read before the call below, because the evaluation order of arguments is unspecified; a
    // missing "url" is thus reported first.
    QString url = container.requiredText("url");
    return std::make_shared<ConnectionCheckEndpoint>(std::move(url),
                                                     container.requiredText("expectedResponse"));
}

nlohmann::ordered_json ConnectionCheckEndpoint::encode() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["url"] = url.toStdString();
    json["expectedResponse"] = expectedResponse.toStdString();
    return json;
}
