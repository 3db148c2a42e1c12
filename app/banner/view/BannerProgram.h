#pragma once

#include "app/banner/BannerChannel.h"

#include <QObject>
#include <QPointer>

class BannerWindow;
class QSocketNotifier;

// The banner process's side of its line to the tray program: reads the one banner to show,
// shows it, tells the tray what its page asks for, and ends the process when the banner has
// closed or the tray has gone.
class BannerProgram final : public QObject {
    Q_OBJECT

public:
    // Reads from `input` and writes to `output`, both file descriptors it then owns.
    BannerProgram(int input, int output, QObject *parent = nullptr);
    ~BannerProgram() override;
    BannerProgram(const BannerProgram &) = delete;
    BannerProgram &operator=(const BannerProgram &) = delete;

private:
    void read();
    void show(const BannerChannel::ShowRequest &request);
    void write(const QByteArray &bytes);
    // Ends the process's event loop with `code`.
    void end(int code);

    int m_input;
    int m_output;
    QSocketNotifier *m_notifier = nullptr;
    BannerChannel::FrameReader m_reader{BannerChannel::maxHostFrameBytes};
    QPointer<BannerWindow> m_window;
    bool m_shown = false;
};
