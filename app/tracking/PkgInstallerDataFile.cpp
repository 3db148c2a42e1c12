/*
 * Turns the small JSON file that an installer leaves in the cache folder into a record kept in
 * memory. data() calls load() as long as no record is held, and load() passes the bytes it could
 * read to PkgInstallerData::decode(). Once decoded, the record no longer depends on the file, so
 * deleteFile() can follow without losing it. A failed read is logged and tried again at the next
 * data(), while a missing file is passed over silently.
 */
#include "app/tracking/PkgInstallerDataFile.h"

#include "platform/bundle/Bundle.h"
#include "platform/input/OutsideFile.h"
#include "platform/input/OutsideJson.h"
#include "platform/log/Log.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

static const Log pkgInstallerDataFileLog("PkgInstallerDataFile");

namespace {

// A whole base-10 number: an optional sign and digits, nothing else, within 64 bits.
std::optional<qint64> counter(const nlohmann::json &value) {
    // The counter has to be a JSON string: "3" gives 3, but the bare number 3 gives none.
    if (!value.is_string()) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromStdString(value.get<std::string>());
    // The pattern comes first because toLongLong() ignores spaces around a number, so " 3" would
    // otherwise pass.
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    // Digits beyond 64 bits match the pattern and fail only here, such as 9223372036854775808, one
    // above the largest qint64.
    if (!ok) return std::nullopt;
    return number;
}

// A string, absent for a missing key or null; false for any other kind of value.
bool optionalText(const nlohmann::json &object, const char *key, std::optional<QString> &into) {
    const auto it = object.find(key);
    // Success without touching `into`, so the caller's field keeps the value it had.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = QString::fromStdString(it->get<std::string>());
    return true;
}

}  // namespace

std::optional<PkgInstallerData> PkgInstallerData::decode(const QByteArray &json, QString *error) {
    const auto fail = [error](const QString &why) -> std::optional<PkgInstallerData> {
        if (error) *error = why;
        return std::nullopt;
    };
    const OutsideJson::Parsed parsed = OutsideJson::parse(json);
    // Text that is not JSON gets its own message; other faults are worded by the parser. The
    // document may be dereferenced only after both tests.
    if (parsed.fault == OutsideJson::Fault::notJson) {
        return fail(QStringLiteral("the file is no JSON"));
    }
    if (!parsed) return fail(parsed.faultText());
    const nlohmann::json &object = *parsed.document;
    if (!object.is_object()) return fail(QStringLiteral("the JSON is no object"));
    PkgInstallerData data;
    if (!optionalText(object, "click_id", data.clickId)) {
        return fail(QStringLiteral("\"click_id\" is no text"));
    }
    if (!optionalText(object, "distinct_id", data.distinctId)) {
        return fail(QStringLiteral("\"distinct_id\" is no text"));
    }
    if (const auto it = object.find("installation_counter"); it != object.end()) {
        data.installationCounter = counter(*it);
    }
    // Read into a temporary because the field has a default: a missing or null "installer" leaves
    // "unknown" in place, while an empty text replaces it.
    std::optional<QString> installer;
    if (!optionalText(object, "installer", installer)) {
        return fail(QStringLiteral("\"installer\" is no text"));
    }
    if (installer) data.installerVersion = *installer;
    return data;
}

PkgInstallerDataFile::PkgInstallerDataFile(QString path)
    : m_path(path.isEmpty() ? defaultPath() : std::move(path)) {}

QString PkgInstallerDataFile::defaultPath() {
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask, and ~/.cache is
    // used instead.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) cache = QDir::homePath() + "/.cache";
    return cache + QLatin1Char('/') + Bundle::identifier() + QStringLiteral("/click.data");
}

bool PkgInstallerDataFile::fileExists() const {
    const QFileInfo info(m_path);
    // exists() follows a link and is false when its target is gone. The second test finds such a
    // link too, so that deleteFile() removes it.
    return info.exists() || info.isSymLink();
}

void PkgInstallerDataFile::load() {
    // A link is not followed: the installer leaves a file of its own. The file is read at the
    // launch, so nothing there may hold it up.
    OutsideFile file = OutsideFile::read(m_path, maxFileSize - 1, OutsideFile::Links::refused);
    QString error;
    // No file is the normal case for an install without attribution data, so it is not logged as
    // an error.
    if (file.problem() == OutsideFile::Problem::missing) return;
    if (file.problem() == OutsideFile::Problem::tooLarge) {
        error = QStringLiteral("the file is too large");
    } else if (file.problem()) {
        error = file.problemText();
    } else if (auto decoded = PkgInstallerData::decode(file.bytes(), &error)) {
        m_data = std::move(decoded);
        return;
    }
    pkgInstallerDataFileLog.error("Error reading pkg installer data: " + error);
}

const std::optional<PkgInstallerData> &PkgInstallerDataFile::data() {
    if (!m_data) load();
    return m_data;
}

void PkgInstallerDataFile::deleteFile() {
    if (!fileExists()) return;
    // Removes a link itself, never what it points to.
    if (!QFile::remove(m_path)) {
        pkgInstallerDataFileLog.error("error deleting pkg installer data: " +
                                      QFile(m_path).errorString());
    }
}
