/*
 * Keeps credential items in a vector and answers by scanning it from the front. Finding, adding,
 * changing, removing and password reading first pass through one gate, which counts the call and
 * returns the planned failure, if one is set, before an item is read or changed. Queries select by
 * service and, when given, by account; a password is fetched by the reference that adding an item
 * creates. Nothing here locks, so callers on several threads must take turns.
 */
#include "platform/secretstore/InMemorySecretStore.h"

#include "platform/runtime/Uuid.h"

#include <algorithm>

namespace {

bool matches(const GenericPasswordItem &item, const SecretQuery &query) {
    if (item.service != query.service) return false;
    // A query without an account matches every item of the service, whether or not the item has
    // one.
    return !query.account || item.account == query.account;
}

}  // namespace

std::optional<SecretOutcome> InMemorySecretStore::failureOf(Operation operation) {
    // Counting comes before the failure lookup, so a planned failure cannot hide a call; a first
    // call starts from the zero the map inserts.
    ++m_calls[operation];
    auto found = m_failures.find(operation);
    if (found == m_failures.end()) return std::nullopt;
    return found->second;
}

SecretLookup InMemorySecretStore::find(const SecretQuery &query, bool withPassword) {
    if (auto failure = failureOf(Operation::find)) return {*failure, std::nullopt};
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const GenericPasswordItem &item) {
        return matches(item, query);
    });
    if (found == m_items.end()) {
        return {SecretOutcome::failure(SecretStatus::itemNotFound), std::nullopt};
    }
    // Field by field: copying the whole item and then dropping its password makes GCC's
    // optimizer lose track of which optional members are engaged.
    SecretLookup lookup;
    GenericPasswordItem &item = lookup.item.emplace();
    item.service = found->service;
    item.account = found->account;
    item.label = found->label;
    item.comment = found->comment;
    if (withPassword) item.password = found->password;
    item.persistentReference = found->persistentReference;
    return lookup;
}

SecretOutcome InMemorySecretStore::add(const GenericPasswordItem &item) {
    if (auto failure = failureOf(Operation::add)) return *failure;
    bool duplicate =
        std::any_of(m_items.begin(), m_items.end(), [&](const GenericPasswordItem &held) {
            // Unlike in a query, a missing account here equals only another missing account, so it
            // can sit beside named ones.
            return held.service == item.service && held.account == item.account;
        });
    if (duplicate) return SecretOutcome::failure(SecretStatus::duplicateItem);
    GenericPasswordItem stored = item;
    // An item added without a password holds an empty one, so a find with passwords returns a set
    // value for it.
    stored.password = item.password.value_or(QByteArray());
    stored.persistentReference = uuidText(QUuid::createUuid()).toUtf8();
    m_items.push_back(std::move(stored));
    return {};
}

SecretOutcome InMemorySecretStore::update(const SecretQuery &query, const SecretChanges &changes) {
    if (auto failure = failureOf(Operation::update)) return *failure;
    bool any = false;
    for (GenericPasswordItem &item : m_items) {
        if (!matches(item, query)) continue;
        any = true;
        // A field left unset in the changes stays as it is, so no change can clear one.
        if (changes.account) item.account = changes.account;
        if (changes.password) item.password = changes.password;
        if (changes.comment) item.comment = changes.comment;
    }
    return any ? SecretOutcome{} : SecretOutcome::failure(SecretStatus::itemNotFound);
}

SecretOutcome InMemorySecretStore::remove(const SecretQuery &query) {
    if (auto failure = failureOf(Operation::remove)) return *failure;
    auto removed = std::erase_if(
        m_items, [&](const GenericPasswordItem &item) { return matches(item, query); });
    return removed ? SecretOutcome{} : SecretOutcome::failure(SecretStatus::itemNotFound);
}

SecretPasswordLookup InMemorySecretStore::password(const QByteArray &persistentReference) {
    if (auto failure = failureOf(Operation::password)) return {*failure, std::nullopt};
    auto uuid = uuidFromText(QString::fromUtf8(persistentReference));
    // The round trip demands the exact stored spelling: a lower-case or braced UUID parses, but is
    // an invalid reference rather than a missing item.
    if (!uuid || uuidText(*uuid).toUtf8() != persistentReference) {
        return {SecretOutcome::failure(SecretStatus::invalidReference), std::nullopt};
    }
    auto found = std::find_if(m_items.begin(), m_items.end(), [&](const GenericPasswordItem &item) {
        return item.persistentReference == persistentReference;
    });
    if (found == m_items.end()) {
        return {SecretOutcome::failure(SecretStatus::itemNotFound), std::nullopt};
    }
    return {SecretOutcome{}, found->password.value_or(QByteArray())};
}

void InMemorySecretStore::setFailure(Operation operation, std::optional<SecretOutcome> outcome) {
    if (outcome) {
        m_failures[operation] = *outcome;
    } else {
        m_failures.erase(operation);
    }
}

int InMemorySecretStore::calls(Operation operation) const {
    auto found = m_calls.find(operation);
    return found == m_calls.end() ? 0 : found->second;
}
