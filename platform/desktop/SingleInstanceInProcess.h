#pragma once

#include "platform/desktop/SingleInstance.h"

#include <QString>

// Single instance among the objects of one process that share a name, for tests of callers.
class SingleInstanceInProcess final : public SingleInstance {
    Q_OBJECT

public:
    explicit SingleInstanceInProcess(QString name);
    ~SingleInstanceInProcess() override;

    bool claim() override;

private:
    QString m_name;
    bool m_primary = false;
};
