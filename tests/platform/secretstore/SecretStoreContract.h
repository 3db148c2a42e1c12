#pragma once

#include "platform/secretstore/SecretStore.h"

#include <QString>
#include <memory>
#include <ostream>

// The behaviour every SecretStore shares, written once and run against each store: each
// executable that compiles SecretStoreContract.cpp defines the store it runs against.
std::unique_ptr<SecretStore> makeContractStore();

void PrintTo(SecretStatus status, std::ostream *out);
void PrintTo(const QString &text, std::ostream *out);
void PrintTo(const QByteArray &bytes, std::ostream *out);

// A service name of the running test's own, so tests that share one keyring never meet.
QString testService(const char *suffix = "");
