#pragma once

#include "platform/secretstore/SecretStore.h"

#include <vector>

// What a read of every item of ours in the keyring came to.
struct KeyringContents {
    // Success when every item was read, passwords included; `items` is empty otherwise.
    SecretOutcome outcome;
    std::vector<GenericPasswordItem> items;
    // Whether the keyring can take writes: success, `locked`, or why not.
    SecretOutcome keyring;
};

// The keyring behind a mirrored store. Every operation blocks until the keyring answers or
// its time-out passes, so the mirror calls them on a thread of its own, one at a time.
class SecretKeyring {
public:
    virtual ~SecretKeyring() = default;

    virtual KeyringContents load() = 0;
    // Makes the keyring hold exactly this item under its persistent reference, adding it
    // when the keyring has none, in a way that a reader sees the old item or the new one
    // whole, never a mix of the two.
    virtual SecretOutcome store(const GenericPasswordItem &item) = 0;
    // Removes the item of the reference; success also when there is none.
    virtual SecretOutcome erase(const QByteArray &persistentReference) = 0;
    // Whether the keyring can be used now: success, `locked`, or why not.
    virtual SecretOutcome status() = 0;
};
