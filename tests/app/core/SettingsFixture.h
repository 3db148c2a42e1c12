#pragma once

#include <gtest/gtest.h>

#include "app/core/settings/Settings.h"
#include "platform/defaults/PropertyList.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/log/Log.h"
#include "support/TestHome.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The error lines logged while it lives.
class ErrorLines final {
public:
    ErrorLines() {
        m_id = Log::addRecorder(LogLevel::error, [this](LogLevel, const std::string &line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~ErrorLines() { Log::removeRecorder(m_id); }

    std::vector<std::string> lines() const {
        Log::flush();
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Whether one line holds every part.
    bool contains(std::initializer_list<const char *> parts) const {
        for (const std::string &line : lines()) {
            bool all = true;
            for (const char *part : parts) all = all && line.find(part) != std::string::npos;
            if (all) return true;
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    int m_id = 0;
};

// A settings store over its own defaults file in a private home, shared while the test runs.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }
    void TearDown() override { Settings::setShared(nullptr); }

    // Closes the store and its defaults and opens them again from the file, as the next run
    // of the program would.
    void reopen() {
        Settings::setShared(nullptr);
        settings.reset();
        defaults.reset();
        open();
    }

    QVariant stored(UserDefaultKeys key) const {
        return defaults->persistentDomain().value(rawValue(key));
    }
    void store(UserDefaultKeys key, const QVariant &value) { defaults->set(value, rawValue(key)); }
    // Property-list data of a keyed form.
    static QByteArray plist(const QVariant &form) { return PropertyList::encode(form).data; }

    TestHome home;
    const QString path = home.configDir() + "/Quorlin/settings.plist";
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<Settings> settings;

private:
    void open() {
        defaults = std::make_unique<UserDefaults>(path);
        settings = std::make_unique<Settings>(*defaults);
        Settings::setShared(settings.get());
    }
};

inline void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}
