/*
 * Configures the console and file logging through Log first, then attaches the in-memory recorder,
 * and returns the folder text that Log::setUp gave.
 */
#include "app/core/logging/LoggingSetup.h"

#include "app/core/logging/MemoryLogRecorder.h"
#include "platform/log/Log.h"

QString LoggingSetup::setUp(MemoryLogRecorder &memoryLog, const QString &bundleIdentifier) {
    Log::Setup setup;
    setup.consoleLevel = LogLevel::verbose;
    setup.fileFolder = Log::logFolder(bundleIdentifier);
    setup.fileLevel = LogLevel::verbose;
    const QString logFileDir = Log::setUp(setup);
    memoryLog.attach(LogLevel::debug);
    return logFileDir;
}
