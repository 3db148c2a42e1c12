/*
 * Keeps a non-owning pointer to the client in use; replacing it deletes nothing.
 */
#include "platform/analytics/AnalyticsClient.h"

namespace {
AnalyticsClient *sharedClient = nullptr;
}  // namespace

AnalyticsClient *AnalyticsClient::shared() {
    return sharedClient;
}

void AnalyticsClient::setShared(AnalyticsClient *client) {
    sharedClient = client;
}
