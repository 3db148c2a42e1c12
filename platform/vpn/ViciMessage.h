#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// One message of charon's control protocol: an ordered tree of named values, lists of values
// and sections. Names and values are raw bytes on the wire; the helpers read them as UTF-8.
// Order is kept as received, and a name may repeat (the protocol allows it; lookups answer
// the first).
class ViciMessage {
public:
    enum class Kind { value, list, section };

    struct Entry {
        Kind kind = Kind::value;
        QByteArray name;
        QByteArray value;                      // Kind::value
        QList<QByteArray> items;               // Kind::list
        std::unique_ptr<ViciMessage> section;  // Kind::section, never null there

        Entry() = default;
        Entry(const Entry &other);
        Entry &operator=(const Entry &other);
        Entry(Entry &&) noexcept = default;
        Entry &operator=(Entry &&) noexcept = default;
        bool operator==(const Entry &other) const;
    };

    ViciMessage() = default;

    // Builders; they answer the message so calls can be chained.
    ViciMessage &add(const QByteArray &name, const QByteArray &value);
    ViciMessage &add(const QByteArray &name, const QString &value);
    ViciMessage &add(const QByteArray &name, const char *value);
    ViciMessage &add(const QByteArray &name, bool value);
    ViciMessage &add(const QByteArray &name, long long value);
    ViciMessage &addList(const QByteArray &name, const QList<QByteArray> &items);
    ViciMessage &addSection(const QByteArray &name, ViciMessage section);
    // Appends an empty section and answers it, to be filled in place.
    ViciMessage &appendSection(const QByteArray &name);

    // Readers.
    const std::vector<Entry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    const Entry *find(const QByteArray &name) const;
    std::optional<QByteArray> value(const QByteArray &name) const;
    QString text(const QByteArray &name) const;  // empty when missing or not a value
    // "yes" (charon's form of true) and "true" and "1" read as true.
    bool flag(const QByteArray &name) const;
    std::optional<long long> integer(const QByteArray &name) const;
    QList<QByteArray> list(const QByteArray &name) const;
    const ViciMessage *section(const QByteArray &name) const;

    // A readable form for logs, with the values of the named keys masked.
    QString debugText(const QList<QByteArray> &maskedKeys = {}) const;

    bool operator==(const ViciMessage &other) const { return m_entries == other.m_entries; }

private:
    void appendDebugText(QString &out, int depth, const QList<QByteArray> &maskedKeys) const;

    std::vector<Entry> m_entries;
};
