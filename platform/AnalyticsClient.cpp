/*
 * Holds the process-wide client as a plain pointer, null until setShared() stores one.
 */
#include "platform/AnalyticsClient.h"

namespace {
AnalyticsClient *sharedClient = nullptr;
}  // namespace

AnalyticsClient *AnalyticsClient::shared() {
    return sharedClient;
}

void AnalyticsClient::setShared(AnalyticsClient *client) {
    sharedClient = client;
}
