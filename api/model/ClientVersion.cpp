/*
 * Reads version numbers from dotted text, from a JSON object or from the bundle, and orders them.
 * Both text sources go through fromText, which tolerates malformed input, while decode throws on
 * it. The comparisons in the header all derive from the two operators here, so the build is
 * ignored everywhere.
 */
#include "api/model/ClientVersion.h"

#include "api/model/KeyedDecodingContainer.h"
#include "api/model/NumberText.h"
#include "platform/bundle/Bundle.h"

ClientVersion ClientVersion::fromText(const QString &text) {
    // Only the view shrinks; "b2.10.1b" is read as 2.10.1 with build 0.
    QStringView rest(text);
    while (rest.startsWith(u'b')) rest = rest.mid(1);
    while (rest.endsWith(u'b')) rest.chop(1);

    qint64 components[4] = {0, 0, 0, 0};
    int index = 0;
    for (const QStringView component : rest.tokenize(u'.')) {
        // Stops a fifth component from being written past the array: "1.2.3.4.5" keeps build 4.
        if (index == 4) break;
        components[index++] = NumberText::wholeNumber(component).value_or(0);
    }
    return {components[0], components[1], components[2], components[3]};
}

ClientVersion ClientVersion::decode(const KeyedDecodingContainer &container) {
    ClientVersion version;
    version.major = container.requiredInteger("major");
    version.minor = container.requiredInteger("minor");
    version.revision = container.requiredInteger("revision");
    version.build = container.optionalInteger("build");
    return version;
}

std::optional<ClientVersion> ClientVersion::bundleVersion() {
    // The bundle's dotted version; its build number is a plain counter.
    const QString version = Bundle::version();
    if (version.isEmpty()) return std::nullopt;
    return fromText(version);
}

bool ClientVersion::operator<(const ClientVersion &other) const {
    if (major != other.major) return major < other.major;
    if (minor != other.minor) return minor < other.minor;
    // Must look at the same fields as ==, or <= and >= would disagree with it.
    return revision < other.revision;
}

bool ClientVersion::operator==(const ClientVersion &other) const {
    return major == other.major && minor == other.minor && revision == other.revision;
}
