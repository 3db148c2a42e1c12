#pragma once

#include "FakeReply.h"
#include "FakeRequest.h"

#include <QString>
#include <QStringList>
#include <optional>

// The banner content host of the fake service: "/html/popup.html" is a real page that sends
// the banner commands a test scripts, and "/html/report?text=..." is where the page tells
// the test what it saw (a setting handed back to it, that it ran at all).
//
// The page's script runs once the page has loaded, with these helpers:
//   send(func, params, callback)   posts {"func", "params", "callback"} as one JSON text
//   report(text)                   lands in reports()
//   banner.received(value)         a callback that reports "received:" + value
class FakeBannerHost final {
public:
    static QString pagePath() { return QStringLiteral("/html/popup.html"); }
    static QString reportPath() { return QStringLiteral("/html/report"); }

    enum class Behaviour {
        // The page with the script.
        page,
        // The connection closes without an answer: the page fails to load.
        refused,
        // The answer never comes while the test runs.
        stalled,
    };

    Behaviour behaviour = Behaviour::page;
    // The page's own script (JavaScript).
    QString script;

    std::optional<FakeReply> handle(const FakeRequest &request);

    // What the page reported, oldest first.
    const QStringList &reports() const { return m_reports; }
    void clearReports() { m_reports.clear(); }

    // The page as served, for showing it outside the fake service.
    QByteArray page() const;

private:
    QStringList m_reports;
};
