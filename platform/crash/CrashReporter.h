#pragma once

#include <QString>
#include <QStringList>

// Writes a report when the program dies of a fatal signal, and tells the next launch that
// reports exist. Nothing is uploaded: the reports stay in the user's state folder.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Installs the handlers (once; later calls change nothing) and logs the reports that
    // earlier runs left: the newest by name, the older ones as a count.
    virtual void start() = 0;
    // The reports present, oldest first.
    virtual QStringList pendingReports() const = 0;
};
