/*
 * Keeps settings in memory in two layers, stored values over registered ones, and saves the stored
 * layer as a binary property list. The constructor loads the file, and the typed getters fetch a
 * value under the mutex and convert it afterwards. A change updates memory, hands the whole stored
 * layer to a background writer, and tells observers once the mutex is released, if the visible
 * value differs. New values pass through PropertyList::canonical first, so memory holds the same
 * types that loading would give. When the file can neither be read nor set aside, settings live in
 * memory only.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/defaults/AtomicFile.h"
#include "platform/defaults/PropertyList.h"
#include "platform/log/Log.h"
#include "platform/runtime/MainQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cmath>
#include <condition_variable>
#include <limits>

namespace {

static const Log userDefaultsLog("UserDefaults");

// The type check matters because QVariant's own comparison converts between numeric types: without
// it, replacing true by the integer 1 would not count as a change. Two invalid values are the
// same.
bool sameValue(const QVariant &a, const QVariant &b) {
    if (a.isValid() != b.isValid()) return false;
    return !a.isValid() || (a.typeId() == b.typeId() && a == b);
}

// The reading rules of NSString's boolValue, integerValue and doubleValue: a number at the
// start of the text, after white space, with anything after it ignored.
qsizetype skipSpace(const QString &text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    return i;
}

// Skips white space, one sign and leading zeros, then lets the next character decide: " +007" is
// true because of the 7, "0.5" is false because the point stops it, and "no" is false.
bool textAsBool(const QString &text) {
    qsizetype i = skipSpace(text);
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == text.size()) return false;
    const QChar c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Out-of-range text is clamped to the nearest qint64 limit instead of wrapping, and text without a
// leading number gives 0.
qint64 textAsInteger(const QString &text) {
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    quint64 magnitude = 0;
    // The negative range reaches one further than the positive one, so the magnitude is kept
    // unsigned and may go up to 2^63 after a minus sign.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const quint64 digit = quint64(text[i].unicode() - '0');
        // Tests before multiplying, so the magnitude cannot overflow. For "9223372036854775808"
        // the last step compares 922337203685477580 with (limit - 8) / 10, which is
        // 922337203685477579 without a sign, so it clamps; after a minus sign it is
        // 922337203685477580, so the digit is accepted.
        if (magnitude > (limit - digit) / 10) {
            return negative ? std::numeric_limits<qint64>::min()
                            : std::numeric_limits<qint64>::max();
        }
        magnitude = magnitude * 10 + digit;
    }
    // The subtraction is unsigned because a magnitude of 2^63 has no positive qint64 to negate.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

double textAsDouble(const QString &text) {
    const qsizetype begin = skipSpace(text);
    qsizetype i = begin;
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    qsizetype mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on either side of the point are enough, so ".5" and "5." count, but a lone sign or
    // point gives 0.
    if (mantissa == 0) return 0;
    qsizetype end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent is taken in only if it has digits; for "2e+" the end stays before the e and
        // the result is 2.
        if (digits() > 0) end = i;
    }
    bool ok = false;
    const double number = text.mid(begin, end - begin).toLatin1().toDouble(&ok);
    // Overflow such as "1e999" clears ok but still yields infinity, which is kept rather than
    // turned into 0.
    return ok || std::isinf(number) ? number : 0;
}

// Converting a double outside the target range is undefined in C++, hence the clamping first. The
// bounds are exactly 2^63 and -2^63, because the largest qint64 has no exact double. Other values
// lose their fraction toward zero: -2.7 gives -2.
qint64 doubleAsInteger(double number) {
    if (std::isnan(number)) return 0;
    if (number >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (number <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(number);
}

}  // namespace

// Writes the latest handed-over state of the domain on one background thread, in order.
class UserDefaults::FileWriter {
public:
    explicit FileWriter(QString path) : m_path(std::move(path)) { m_pool.setMaxThreadCount(1); }
    ~FileWriter() { wait(); }

    // A domain to write, or nothing to remove the file.
    void submit(std::optional<QVariantMap> domain) {
        std::lock_guard lock(m_mutex);
        // A newer state replaces one that is still waiting. If B and C arrive while A is being
        // written, only C follows A, which loses nothing because each state is the complete
        // domain.
        m_pending = std::move(domain);
        m_hasPending = true;
        // The running drain() looks for a pending state under this mutex before it stops, so it
        // will pick this one up.
        if (m_running) return;
        m_running = true;
        m_pool.start([this] { drain(); });
    }

    // Blocks until the writer has nothing left to do, including states handed over during the
    // wait. A failed write ends the wait as well; failed() tells the outcome.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running; });
    }

    // Reports the last finished write or removal; one that is waiting or under way does not show
    // yet.
    bool failed() const {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::optional<QVariantMap> m_pending;
    // Needed beside m_pending, where an empty optional already means that the file is to be
    // removed.
    bool m_hasPending = false;
    bool m_running = false;
    bool m_failed = false;
    // Last, so that its thread has ended before the rest goes.
    QThreadPool m_pool;

    void drain() {
        for (;;) {
            std::optional<QVariantMap> domain;
            {
                std::lock_guard lock(m_mutex);
                if (!m_hasPending) {
                    // Cleared under the same lock as the check above, so a submit() either is seen
                    // by this loop or finds m_running false and starts a new one.
                    m_running = false;
                    m_idle.notify_all();
                    return;
                }
                domain = std::move(m_pending);
                m_hasPending = false;
            }
            // Disk work runs without the lock, so submit() and the settings calls behind it do not
            // wait for the disk.
            const bool written = domain ? write(*domain) : remove();
            std::lock_guard lock(m_mutex);
            m_failed = !written;
        }
    }

    bool write(const QVariantMap &domain) {
        // Each value was checked when it was set, but together they may pass what loading
        // accepts; such a file would be moved aside as corrupt at the next launch.
        PropertyListEncoded encoded = PropertyList::encode(domain);
        if (encoded.ok() && encoded.data.size() > PropertyList::maxDataSize) {
            encoded.error =
                QStringLiteral("%1 bytes is more than settings can hold").arg(encoded.data.size());
        }
        if (!encoded.ok()) {
            userDefaultsLog.error(
                QStringLiteral("Could not save the settings to %1 (%2); the file keeps "
                               "the settings it had")
                    .arg(m_path, encoded.error));
            return false;
        }
        const QString folder = QFileInfo(m_path).absolutePath();
        // mkpath() also succeeds for a folder that already exists, so the first save and later
        // ones take the same path.
        if (!QDir().mkpath(folder)) {
            userDefaultsLog.error(
                QStringLiteral("Could not save the settings: cannot make the folder %1")
                    .arg(folder));
            return false;
        }
        // The settings are the user's own, as their home folder is.
        const AtomicFileResult written = AtomicFile::write(m_path, encoded.data);
        if (!written.ok()) {
            userDefaultsLog.error(
                QStringLiteral("Could not save the settings to %1 (%2); the file keeps "
                               "the settings it had")
                    .arg(m_path, written.error));
            return false;
        }
        return true;
    }

    bool remove() {
        QFile file(m_path);
        // A file that is already gone counts as removed, since nothing may have been saved yet.
        if (!file.exists() || file.remove()) return true;
        userDefaultsLog.error(QStringLiteral("Could not remove the settings file %1: %2")
                                  .arg(m_path, file.errorString()));
        return false;
    }
};

// Has a mutex of its own, apart from the settings' one, and is held by shared pointer so that a
// queued notification can tell whether it still exists.
struct UserDefaults::Observers {
    struct Entry {
        ObserverId id;
        QString key;
        // Shared so that a delivery in progress keeps the callable alive even when the observer
        // removes itself from inside its own call.
        std::shared_ptr<Observer> block;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    ObserverId nextId = 1;

    // Collects the targets under the lock but calls them without it, so an observer may add or
    // remove observers or change settings. One added during a call is first considered for the
    // next change in the list.
    void deliver(const std::vector<Change> &changes) {
        for (const Change &change : changes) {
            std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> targets;
            {
                std::lock_guard lock(mutex);
                for (const Entry &entry : entries) {
                    if (entry.key == change.key) targets.emplace_back(entry.id, entry.block);
                }
            }
            for (const auto &[id, block] : targets) {
                if (isRegistered(id)) (*block)(change.key, change.value);
            }
        }
    }

    // An observer removed by an earlier one during the same delivery is not called.
    bool isRegistered(ObserverId id) {
        std::lock_guard lock(mutex);
        for (const Entry &entry : entries) {
            if (entry.id == id) return true;
        }
        return false;
    }
};

UserDefaults &UserDefaults::standard() {
    static UserDefaults defaults(standardFilePath());
    return defaults;
}

QString UserDefaults::standardFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules have a relative path ignored, so a value such as "conf" falls back to .config
    // in the home folder, just as an unset one does.
    if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + "/.config";
    return config + "/Quorlin/" + Bundle::identifier() + ".plist";
}

UserDefaults::UserDefaults(const QString &filePath)
    : m_filePath(filePath),
      m_writer(std::make_shared<FileWriter>(filePath)),
      m_observers(std::make_shared<Observers>()) {
    load();
}

// Lets the last handed-over state be written, or fail, before the object goes.
UserDefaults::~UserDefaults() {
    waitForPendingWrites();
}

// Runs from the constructor, before other threads can reach the object, so it takes no lock. A
// missing file means empty settings, an unreadable one memory-only settings, and one with unusable
// content is moved aside.
void UserDefaults::load() {
    const QFileInfo info(m_filePath);
    // A symbolic link whose target is gone reports as not existing. The second test keeps it from
    // passing for a first launch; the check below then switches to memory only.
    if (!info.exists() && !info.isSymLink()) return;
    QFile file(m_filePath);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_memoryOnly = true;
        userDefaultsLog.error(
            QStringLiteral("Cannot read the settings file %1 (%2); settings are kept in memory "
                           "only and the file is left as it is")
                .arg(m_filePath,
                     info.isFile() ? file.errorString() : QStringLiteral("not a file")));
        return;
    }
    // Checked before reading, so an oversized file is never pulled into memory. A file of exactly
    // maxDataSize is still read.
    if (file.size() > PropertyList::maxDataSize) {
        moveAside(QStringLiteral("%1 bytes is more than settings can hold").arg(file.size()));
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error. Without this check, a partly read good
    // file would look corrupt and be moved aside.
    if (file.error() != QFileDevice::NoError) {
        m_memoryOnly = true;
        userDefaultsLog.error(
            QStringLiteral("Cannot read the settings file %1 (%2); settings are kept in memory "
                           "only and the file is left as it is")
                .arg(m_filePath, file.errorString()));
        return;
    }
    file.close();
    const PropertyListDecoded decoded = PropertyList::decode(bytes);
    if (!decoded.ok()) {
        moveAside(decoded.error);
        return;
    }
    // A property list may have any supported type at its root, but only a dictionary maps keys to
    // settings.
    if (decoded.value.typeId() != QMetaType::QVariantMap) {
        moveAside(QStringLiteral("it holds no dictionary"));
        return;
    }
    m_persistent = decoded.value.toMap();
}

// Renaming keeps the old bytes and frees the path for the next save. If it fails, m_memoryOnly
// keeps later saves from replacing the file.
void UserDefaults::moveAside(const QString &reason) {
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_filePath + ".corrupt-" + stamp;
    // Several files set aside within one second get "-2", "-3" and so on after the stamp. The link
    // test covers dangling links, which exists() misses.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        target = m_filePath + ".corrupt-" + stamp + "-" + QString::number(n);
    }
    QFile file(m_filePath);
    if (!file.rename(target)) {
        m_memoryOnly = true;
        userDefaultsLog.error(
            QStringLiteral(
                "The settings file %1 does not parse (%2) and cannot be moved aside (%3); "
                "settings are kept in memory only and the file is left as it is")
                .arg(m_filePath, reason, file.errorString()));
        return;
    }
    m_setAsideFilePath = target;
    userDefaultsLog.error(
        QStringLiteral("The settings file %1 does not parse (%2); it was moved to %3 and the "
                       "settings start empty")
            .arg(m_filePath, reason, target));
}

// The caller must hold m_mutex. Presence decides, so a stored false hides a registered true; a key
// in neither layer gives an invalid value.
QVariant UserDefaults::valueLocked(const QString &key) const {
    const auto persistent = m_persistent.constFind(key);
    if (persistent != m_persistent.constEnd()) return *persistent;
    return m_registration.value(key);
}

QVariant UserDefaults::objectForKey(const QString &key) const {
    std::lock_guard lock(m_mutex);
    return valueLocked(key);
}

// Both layers hold canonical values, so every integer arrives as LongLong. Text goes through
// textAsBool() because QVariant's own conversion would take "no" as true. Other types, like a
// missing key, read as false.
bool UserDefaults::boolForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::LongLong:
            return value.toLongLong() != 0;
        case QMetaType::Double:
            return value.toDouble() != 0;
        case QMetaType::QString:
            return textAsBool(value.toString());
        default:
            return false;
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::Double:
            return doubleAsInteger(value.toDouble());
        case QMetaType::QString:
            return textAsInteger(value.toString());
        default:
            return 0;
    }
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
double UserDefaults::doubleForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        case QMetaType::LongLong:
            return double(value.toLongLong());
        case QMetaType::Double:
            return value.toDouble();
        case QMetaType::QString:
            return textAsDouble(value.toString());
        default:
            return 0;
    }
}

// Booleans become "1" and "0", which textAsBool() reads back alike. A double takes the shortest
// text that restores the same number, so 0.1 gives "0.1".
std::optional<QString> UserDefaults::stringForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Bool:
            return QString(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        case QMetaType::LongLong:
            return QString::number(value.toLongLong());
        case QMetaType::Double:
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        default:
            return std::nullopt;
    }
}

// Nothing is converted here: a value of another type, text included, answers the same as a missing
// key.
std::optional<QByteArray> UserDefaults::dataForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QByteArray) return std::nullopt;
    return value.toByteArray();
}

// A QStringList given to set() is found here too, since its canonical form is a QVariantList.
std::optional<QVariantList> UserDefaults::arrayForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString &key) const {
    const QVariant value = objectForKey(key);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

QVariantMap UserDefaults::persistentDomain() const {
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

// True means the value is held in memory; saving happens later and may still fail. An invalid
// value removes the key.
bool UserDefaults::set(const QVariant &value, const QString &key) {
    if (!value.isValid()) {
        removeObject(key);
        return true;
    }
    const PropertyListDecoded canonical = PropertyList::canonical(value);
    if (!canonical.ok()) {
        userDefaultsLog.error(
            QStringLiteral("Not storing the setting \"%1\": %2").arg(key, canonical.error));
        return false;
    }
    QVariant before;
    {
        std::lock_guard lock(m_mutex);
        before = valueLocked(key);
        m_persistent.insert(key, canonical.value);
        writeLocked();
    }
    // Compares what readers see, not what is stored: storing true over a registered true is saved
    // but notifies nobody.
    if (!sameValue(before, canonical.value)) notify({{key, canonical.value}});
    return true;
}

void UserDefaults::removeObject(const QString &key) {
    QVariant before;
    QVariant after;
    {
        std::lock_guard lock(m_mutex);
        // Without a stored value nothing changes, so there is neither a save nor a notification.
        if (!m_persistent.contains(key)) return;
        before = valueLocked(key);
        m_persistent.remove(key);
        // The registered value shows through again. With false stored over a registered true,
        // observers are told true.
        after = valueLocked(key);
        writeLocked();
    }
    if (!sameValue(before, after)) notify({{key, after}});
}

// Adds to earlier registrations, replacing those with the same key, and saves nothing. An entry
// that cannot be encoded is skipped and the rest still count.
void UserDefaults::registerDefaults(const QVariantMap &defaults) {
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = defaults.begin(); it != defaults.end(); ++it) {
            const PropertyListDecoded canonical = PropertyList::canonical(it.value());
            if (!canonical.ok()) {
                userDefaultsLog.error(QStringLiteral("Not registering the default \"%1\": %2")
                                          .arg(it.key(), canonical.error));
                continue;
            }
            const QVariant before = valueLocked(it.key());
            m_registration.insert(it.key(), canonical.value);
            const QVariant after = valueLocked(it.key());
            // A stored value hides the registration, so before and after are then equal and no
            // change is reported.
            if (!sameValue(before, after)) changes.push_back({it.key(), after});
        }
    }
    notify(changes);
}

void UserDefaults::removePersistentDomain() {
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the old values for the comparison, because after clear() valueLocked()
        // finds registered ones only.
        const QVariantMap removed = m_persistent;
        m_persistent.clear();
        for (auto it = removed.begin(); it != removed.end(); ++it) {
            const QVariant after = valueLocked(it.key());
            if (!sameValue(it.value(), after)) changes.push_back({it.key(), after});
        }
        if (!m_memoryOnly) m_writer->submit(std::nullopt);
    }
    notify(changes);
}

// Does not wait for the writer. After a failure it hands over the current state again but still
// answers false; a later call shows how the retry went.
bool UserDefaults::synchronize() {
    std::lock_guard lock(m_mutex);
    if (m_memoryOnly) return false;
    if (!m_writer->failed()) return true;
    writeLocked();
    return false;
}

void UserDefaults::waitForPendingWrites() {
    m_writer->wait();
}

// The caller must hold m_mutex, so states reach the writer in the order the changes were made.
// QMap shares its data until one side changes, which keeps the handover cheap and the writer's
// copy unaffected by later changes.
void UserDefaults::writeLocked() {
    if (m_memoryOnly) return;
    m_writer->submit(m_persistent);
}

UserDefaults::ObserverId UserDefaults::addObserver(const QString &key, Observer observer) {
    std::lock_guard lock(m_observers->mutex);
    const ObserverId id = m_observers->nextId++;
    m_observers->entries.push_back({id, key, std::make_shared<Observer>(std::move(observer))});
    return id;
}

// An unknown or already removed id has no effect.
void UserDefaults::removeObserver(ObserverId observer) {
    std::lock_guard lock(m_observers->mutex);
    std::erase_if(m_observers->entries,
                  [observer](const Observers::Entry &entry) { return entry.id == observer; });
}

// Call without m_mutex held, since observers may use the settings. On the main thread they run
// before the changing call returns, otherwise later from the main queue.
void UserDefaults::notify(const std::vector<Change> &changes) {
    if (changes.empty()) return;
    if (MainQueue::isMainThread()) {
        m_observers->deliver(changes);
        return;
    }
    // The weak pointer lets a queued delivery lapse if the settings object has gone by then, and
    // lock() keeps the observers alive while it runs.
    MainQueue::async([observers = std::weak_ptr<Observers>(m_observers), changes] {
        if (const auto alive = observers.lock()) alive->deliver(changes);
    });
}
