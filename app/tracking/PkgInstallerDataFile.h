#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The attribution an installer leaves behind for the first launch.
struct PkgInstallerData {
    std::optional<QString> clickId;
    std::optional<QString> distinctId;
    std::optional<qint64> installationCounter;
    QString installerVersion = QStringLiteral("unknown");

    bool operator==(const PkgInstallerData &) const = default;

    // None when the JSON is no object, or an identifier or the installer's version is of the
    // wrong kind; a counter that doesn't read as a whole number is only left out.
    static std::optional<PkgInstallerData> decode(const QByteArray &json, QString *error = nullptr);
};

// The installer's attribution file, "click.data" in the program's folder of the user's
// cache ($XDG_CACHE_HOME/<bundle identifier>/). It is written by the installer and read once,
// then deleted, by the launch. Only a regular file of less than 64 KiB is read: a link or
// anything larger is no installer's doing.
class PkgInstallerDataFile final {
public:
    static constexpr qint64 maxFileSize = 64 * 1024;

    // `path`: the file; empty: the program's own.
    explicit PkgInstallerDataFile(QString path = QString());

    static QString defaultPath();

    const QString &filePath() const { return m_path; }
    // Whether anything, even a link, is at the path.
    bool fileExists() const;
    // Reads and decodes the file; on failure the record stays as it was and the error is
    // logged.
    void load();
    // The record, read first when none has been read yet.
    const std::optional<PkgInstallerData> &data();
    void deleteFile();

private:
    QString m_path;
    std::optional<PkgInstallerData> m_data;
};
