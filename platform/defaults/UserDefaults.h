#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The application's settings, kept as keys with property-list values (see PropertyList).
//
// Two domains answer a read: the persistent domain, which every change writes to a binary
// property list file, and the registration domain, which holds the defaults registered at
// launch in memory only and answers for keys the persistent domain lacks.
//
// Changes are written in the background: each one hands the whole domain to a writer that
// replaces the file atomically (a temporary file in the same folder, then a rename), and
// only the latest state is written when changes come faster than the disk. Reads never
// touch the disk after the file has been loaded. A write that fails, on a full disk say,
// leaves the old file whole; it is logged and synchronize() answers false.
//
// A file that does not parse is moved aside next to itself (".corrupt-<time>"), the error
// is logged with the path, and the domain starts empty. A file that cannot even be read or
// moved is left alone: the domain then lives in memory only, so the file is never
// overwritten behind the user's back.
//
// Safe to use from any thread. Observers are called on the main thread: synchronously for
// changes made there, through the main queue for changes made elsewhere.
class UserDefaults final {
public:
    using ObserverId = std::uint64_t;
    // The key and the value it reads as after the change (invalid when absent).
    using Observer = std::function<void(const QString &key, const QVariant &value)>;

    // The process's settings: "$XDG_CONFIG_HOME/Quorlin/<bundle identifier>.plist".
    static UserDefaults &standard();
    static QString standardFilePath();

    // Settings kept in the file at `filePath`, which is loaded at once.
    explicit UserDefaults(const QString &filePath);
    // Waits for the last changes to be written.
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const { return m_filePath; }

    // --- reads ----------------------------------------------------------------------------

    // The value, or an invalid QVariant when neither domain holds the key.
    QVariant objectForKey(const QString &key) const;
    // Absent or unconvertible values read as false; numbers are true when not zero; a text is
    // true when it starts with Y, y, T, t or a digit 1 to 9, after white space, a sign and
    // zeros ("YES", "true", "1").
    bool boolForKey(const QString &key) const;
    // Absent or unconvertible values read as 0; reals are truncated; a text answers the
    // integer it starts with (after white space), saturated at the 64-bit limits.
    qint64 integerForKey(const QString &key) const;
    // Absent or unconvertible values read as 0; a text answers the number it starts with.
    double doubleForKey(const QString &key) const;
    // A text, or the decimal text of a number (a flag reads as "1" or "0"); absent otherwise.
    std::optional<QString> stringForKey(const QString &key) const;
    std::optional<QByteArray> dataForKey(const QString &key) const;
    std::optional<QVariantList> arrayForKey(const QString &key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const;

    // What the persistent domain holds, without registered values.
    QVariantMap persistentDomain() const;
    // Where the file went when it did not parse at load (see above), so the program can
    // tell the user; empty otherwise.
    QString setAsideFilePath() const { return m_setAsideFilePath; }

    // --- changes --------------------------------------------------------------------------

    // Stores a property-list value (see PropertyList for the types). An invalid QVariant
    // removes the key. A value that cannot be stored is logged and refused: false.
    bool set(const QVariant &value, const QString &key);
    void removeObject(const QString &key);
    // Adds to the registration domain, replacing earlier registrations of the same keys.
    void registerDefaults(const QVariantMap &defaults);
    // Removes every key of the persistent domain and its file; registered values stay.
    void removePersistentDomain();
    // Starts writing again after a failed write. False while the settings cannot be
    // written: the last write failed or the file could not be loaded.
    bool synchronize();
    // Blocks until every change made so far has been written or has failed.
    void waitForPendingWrites();

    // --- observation ----------------------------------------------------------------------

    // Called after each change of what `key` reads as, whether by a change of the key, its
    // removal, the removal of the domain or a registration.
    ObserverId addObserver(const QString &key, Observer observer);
    void removeObserver(ObserverId observer);

private:
    class FileWriter;
    struct Observers;
    struct Change {
        QString key;
        QVariant value;
    };

    QVariant valueLocked(const QString &key) const;
    void load();
    void moveAside(const QString &reason);
    void writeLocked();
    void notify(const std::vector<Change> &changes);

    const QString m_filePath;
    mutable std::mutex m_mutex;
    QVariantMap m_persistent;
    QVariantMap m_registration;
    // Set when the file exists but could not be loaded or moved aside.
    bool m_memoryOnly = false;
    QString m_setAsideFilePath;  // written by the constructor only
    std::shared_ptr<FileWriter> m_writer;
    std::shared_ptr<Observers> m_observers;
};
