/*
 * Holds a message as a vector of entries, each a value, a list or a section that owns a nested
 * message. The builders convert to bytes and append; the typed readers take the first entry of a
 * name and then check its kind, so a missing name and a wrong kind read alike. Copying, comparing
 * and the debug text walk down the tree through the sections.
 */
#include "platform/vpn/ViciMessage.h"

// A unique_ptr can't be copied, so a section is cloned with all below it; changing the copy leaves
// the original alone.
ViciMessage::Entry::Entry(const Entry &other)
    : kind(other.kind),
      name(other.name),
      value(other.value),
      items(other.items),
      section(other.section ? std::make_unique<ViciMessage>(*other.section) : nullptr) {}

// The copy is complete before the move replaces anything, so `other` may even lie inside this
// entry's own section.
ViciMessage::Entry &ViciMessage::Entry::operator=(const Entry &other) {
    if (this != &other) *this = Entry(other);
    return *this;
}

bool ViciMessage::Entry::operator==(const Entry &other) const {
    if (kind != other.kind || name != other.name) return false;
    switch (kind) {
        case Kind::value:
            return value == other.value;
        case Kind::list:
            return items == other.items;
        case Kind::section:
            return *section == *other.section;
    }
    return false;
}

// Adds without looking for the name: after add("id", "a").add("id", "b"), value("id") gives "a".
ViciMessage &ViciMessage::add(const QByteArray &name, const QByteArray &value) {
    Entry entry;
    entry.kind = Kind::value;
    entry.name = name;
    entry.value = value;
    m_entries.push_back(std::move(entry));
    return *this;
}

ViciMessage &ViciMessage::add(const QByteArray &name, const QString &value) {
    return add(name, value.toUtf8());
}

// Needed for literals: without this overload a pointer would convert to bool rather than to
// QByteArray or QString, and add("version", "2") would store "yes".
ViciMessage &ViciMessage::add(const QByteArray &name, const char *value) {
    return add(name, QByteArray(value));
}

ViciMessage &ViciMessage::add(const QByteArray &name, bool value) {
    return add(name, QByteArray(value ? "yes" : "no"));
}

// A plain int must be cast by the caller, as it converts equally well to bool.
ViciMessage &ViciMessage::add(const QByteArray &name, long long value) {
    return add(name, QByteArray::number(value));
}

ViciMessage &ViciMessage::addList(const QByteArray &name, const QList<QByteArray> &items) {
    Entry entry;
    entry.kind = Kind::list;
    entry.name = name;
    entry.items = items;
    m_entries.push_back(std::move(entry));
    return *this;
}

ViciMessage &ViciMessage::addSection(const QByteArray &name, ViciMessage section) {
    Entry entry;
    entry.kind = Kind::section;
    entry.name = name;
    entry.section = std::make_unique<ViciMessage>(std::move(section));
    m_entries.push_back(std::move(entry));
    return *this;
}

// Returns the child, not this message. The child lives on the heap, so the reference survives
// growth of m_entries.
ViciMessage &ViciMessage::appendSection(const QByteArray &name) {
    addSection(name, ViciMessage());
    return *m_entries.back().section;
}

// Ignores the kind, so a value hides a later section of the same name. The pointer holds only
// until entries are added.
const ViciMessage::Entry *ViciMessage::find(const QByteArray &name) const {
    for (const Entry &entry : m_entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

std::optional<QByteArray> ViciMessage::value(const QByteArray &name) const {
    const Entry *entry = find(name);
    if (!entry || entry->kind != Kind::value) return std::nullopt;
    return entry->value;
}

QString ViciMessage::text(const QByteArray &name) const {
    return QString::fromUtf8(value(name).value_or(QByteArray()));
}

// A missing entry and any other text, "on" included, read as false; case doesn't matter.
bool ViciMessage::flag(const QByteArray &name) const {
    const QByteArray v = value(name).value_or(QByteArray()).toLower();
    return v == "yes" || v == "true" || v == "1";
}

// The whole text must be a decimal number in range; "30s" gives nothing, not 30.
std::optional<long long> ViciMessage::integer(const QByteArray &name) const {
    const auto v = value(name);
    if (!v) return std::nullopt;
    bool ok = false;
    const long long number = v->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

QList<QByteArray> ViciMessage::list(const QByteArray &name) const {
    const Entry *entry = find(name);
    if (!entry || entry->kind != Kind::list) return {};
    return entry->items;
}

const ViciMessage *ViciMessage::section(const QByteArray &name) const {
    const Entry *entry = find(name);
    if (!entry || entry->kind != Kind::section) return nullptr;
    return entry->section.get();
}

QString ViciMessage::debugText(const QList<QByteArray> &maskedKeys) const {
    QString out;
    appendDebugText(out, 0, maskedKeys);
    return out;
}

// Masking goes by each entry's own name at every depth, so listing a section's name doesn't mask
// its contents. A value b = 1 in section a prints as "a {", then "b = 1" two spaces in, then "}".
void ViciMessage::appendDebugText(QString &out, int depth,
                                  const QList<QByteArray> &maskedKeys) const {
    const QString indent(depth * 2, QLatin1Char(' '));
    for (const Entry &entry : m_entries) {
        const QString name = QString::fromUtf8(entry.name);
        const bool masked = maskedKeys.contains(entry.name);
        switch (entry.kind) {
            case Kind::value:
                out += indent + name + QStringLiteral(" = ") +
                       (masked ? QStringLiteral("OBFUSCATED") : QString::fromUtf8(entry.value)) +
                       QLatin1Char('\n');
                break;
            case Kind::list: {
                QStringList items;
                for (const QByteArray &item : entry.items) {
                    items << (masked ? QStringLiteral("OBFUSCATED") : QString::fromUtf8(item));
                }
                out += indent + name + QStringLiteral(" = [") + items.join(QStringLiteral(", ")) +
                       QStringLiteral("]\n");
                break;
            }
            case Kind::section:
                out += indent + name + QStringLiteral(" {\n");
                entry.section->appendDebugText(out, depth + 1, maskedKeys);
                out += indent + QStringLiteral("}\n");
                break;
        }
    }
}
