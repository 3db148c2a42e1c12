#pragma once

#include <QObject>
#include <QString>

// One running program per user: the first launch becomes the primary instance, a later one
// asks it to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    ~SingleInstance() override = default;

    // True when this process is now the primary instance. False when another runs; that one
    // has been asked to come forward.
    virtual bool claim() = 0;

signals:
    // Another launch asked this primary instance to come forward.
    void activationRequested();
};
