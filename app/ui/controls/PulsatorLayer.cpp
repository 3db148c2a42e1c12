#include "app/ui/controls/PulsatorLayer.h"

#include <QPainter>
#include <QPauseAnimation>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString pulsatorKey = QStringLiteral("pulsator");

struct Ring {
    double radius;  // device pixels
    double alpha;
};

// The rings as translucent discs laid one over another, each smoothed over its edge pixel.
// They are all round about one centre, so a pixel's colour is a function of its distance
// from it: worked out once per sixteenth of a pixel, then looked up for each pixel.
void drawRings(QImage &frame, QPointF centre, const std::vector<Ring> &rings, QRgb color) {
    constexpr int steps = 16;
    double outer = 0;
    for (const Ring &ring : rings) {
        outer = std::max(outer, ring.radius);
    }
    std::vector<QRgb> shades(size_t(std::ceil((outer + 1) * steps)) + 1);
    for (size_t j = 0; j < shades.size(); ++j) {
        const double distance = double(j) / steps;
        double clear = 1;
        for (const Ring &ring : rings) {
            clear *= 1 - ring.alpha * std::clamp(ring.radius - distance + 0.5, 0.0, 1.0);
        }
        const double cover = 1 - clear;
        const auto part = [cover](int channel) { return int(channel * cover + 0.5); };
        shades[j] = qRgba(part(qRed(color)), part(qGreen(color)), part(qBlue(color)), part(255));
    }
    const float cx = float(centre.x());
    const float cy = float(centre.y());
    const size_t last = shades.size();
    // Beyond this distance every shade is clear: a row is worked out only where it crosses it.
    const float reach = float(last) / steps;
    // A frame centred on the rings is worked out for its lower right quarter and mirrored.
    const int width = frame.width();
    const bool mirrorX = width == int(std::lround(2 * centre.x()));
    const bool mirrorY = frame.height() == int(std::lround(2 * centre.y()));
    const int firstX = mirrorX ? width / 2 : 0;
    const int firstY = mirrorY ? frame.height() / 2 : 0;
    for (int y = firstY; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        const float dy = float(y) + 0.5f - cy;
        const float half = std::sqrt(std::max(0.0f, reach * reach - dy * dy));
        const int from = std::clamp(int(std::floor(cx - half)), firstX, width);
        const int to = std::clamp(int(std::ceil(cx + half)), from, width);
        std::fill(line + firstX, line + from, 0);
        for (int x = from; x < to; ++x) {
            const float dx = float(x) + 0.5f - cx;
            const auto j = size_t(std::sqrt(dx * dx + dy * dy) * steps + 0.5f);
            line[x] = j < last ? shades[j] : 0;
        }
        std::fill(line + to, line + width, 0);
        for (int x = firstX; x < width && mirrorX; ++x) {
            line[width - 1 - x] = line[x];
        }
    }
    for (int y = firstY; y < frame.height() && mirrorY; ++y) {
        std::copy_n(frame.constScanLine(y), frame.bytesPerLine(),
                    frame.scanLine(frame.height() - 1 - y));
    }
}

}  // namespace

PulsatorLayer::PulsatorLayer(QWidget *host)
    : QObject(host), m_host(host), m_pulseColor(QColor::fromRgbF(0, 0.455f, 0.756f, 0.45f)) {
    m_frameTimer.setInterval(1000 / framesPerSecond);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] {
        if (m_host) {
            m_host->update(ringsRect());
        }
    });
}

PulsatorLayer::~PulsatorLayer() = default;

void PulsatorLayer::setPulseColor(const QColor &color) {
    m_pulseColor = color;
    if (!color.isValid()) {
        return;
    }
    const double previous = m_alpha;
    m_alpha = color.alphaF();
    if (!qFuzzyCompare(previous, m_alpha)) {
        rebuildAnimation();
    }
}

void PulsatorLayer::setNumPulse(int count) {
    m_numPulse = qMax(1, count);
    refreshInstanceDelay();
}

void PulsatorLayer::setAnimationDuration(double seconds) {
    m_animationDuration = seconds;
    refreshInstanceDelay();
}

void PulsatorLayer::setFromValueForRadius(float value) {
    m_fromValueForRadius = value >= 1 ? 0 : value;
    rebuildAnimation();
}

void PulsatorLayer::setKeyTimeForHalfOpacity(float value) {
    m_keyTimeForHalfOpacity = value;
    rebuildAnimation();
}

void PulsatorLayer::refreshInstanceDelay() {
    m_instanceDelay = (m_animationDuration + m_pulseInterval) / m_numPulse;
}

void PulsatorLayer::rebuildAnimation() {
    if (!isPulsing()) {
        return;
    }
    stop();
    m_restartPending = true;
    QTimer::singleShot(200, this, [this] {
        if (m_restartPending) {
            start();
        }
    });
}

void PulsatorLayer::start() {
    m_restartPending = false;
    const int cycle = qMax(1, int(std::lround((m_animationDuration + m_pulseInterval) * 1000)));
    // A pause wakes the program once a cycle, where a value animation would wake it for
    // every frame of the display.
    auto *animation = new QPauseAnimation(cycle);
    animation->setLoopCount(-1);
    m_animations.add(pulsatorKey, animation);
    m_clock.start();
    m_frameTimer.start();
    if (m_host) {
        m_host->update(ringsRect());
    }
}

QRect PulsatorLayer::ringsRect() const {
    const double reach = m_radius + 1;
    return QRectF(m_position.x() - reach, m_position.y() - reach, 2 * reach, 2 * reach)
        .toAlignedRect();
}

void PulsatorLayer::stop() {
    m_restartPending = false;
    m_animations.remove(pulsatorKey);
    m_frameTimer.stop();
    m_frame = QImage();
    if (m_host) {
        m_host->update();
    }
}

double PulsatorLayer::scaleAt(double seconds) const {
    if (seconds <= 0) {
        return m_fromValueForRadius;
    }
    if (seconds >= m_animationDuration) {
        return 1.0;
    }
    return m_fromValueForRadius + (1.0 - m_fromValueForRadius) * seconds / m_animationDuration;
}

double PulsatorLayer::opacityAt(double seconds) const {
    if (m_animationDuration <= 0 || seconds >= m_animationDuration) {
        return 0;
    }
    const double t = qMax(0.0, seconds / m_animationDuration);
    const double half = m_keyTimeForHalfOpacity;
    if (t <= half) {
        return half <= 0 ? m_alpha * 0.5 : m_alpha - (m_alpha * 0.5) * (t / half);
    }
    return m_alpha * 0.5 * (1 - (t - half) / (1 - half));
}

void PulsatorLayer::paint(QPainter &painter) const {
    if (isPulsing()) {
        paint(painter, double(m_clock.elapsed()) / 1000.0);
    }
}

void PulsatorLayer::paint(QPainter &painter, double seconds) const {
    if (!m_pulseColor.isValid()) {
        return;
    }
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    const QPointF centre = device.map(m_position);
    const double cycle = m_animationDuration + m_pulseInterval;
    std::vector<Ring> rings;
    for (int i = 0; i < m_numPulse; ++i) {
        // Each ring lags the one before by the instance delay and has not begun before it.
        const double local = seconds - i * m_instanceDelay;
        if (local < 0 || cycle <= 0) {
            continue;
        }
        const double t = std::fmod(local, cycle);
        const double alpha = m_pulseColor.alphaF() * opacityAt(t);
        if (alpha > 0) {
            rings.push_back({m_radius * scaleAt(t) * scale, alpha});
        }
    }
    if (rings.empty()) {
        return;
    }
    // A picture the size of the rings, at whole device pixels, is copied onto the device
    // without the thread pool that the raster engine hands large smoothed fills to.
    const double reach = m_radius * scale + 1;
    const QPoint origin(int(std::floor(centre.x() - reach)), int(std::floor(centre.y() - reach)));
    const QPointF inside = centre - QPointF(origin);
    // Centred on the rings where the centre falls on a pixel's middle or corner, as it does
    // at whole pixel ratios, so that a quarter of it is worked out.
    const auto across = [reach](double middle) {
        const double twice = 2 * middle;
        return std::abs(twice - std::round(twice)) < 1e-6 ? int(std::lround(twice))
                                                          : int(std::ceil(middle + reach)) + 1;
    };
    const QSize size(across(inside.x()), across(inside.y()));
    if (m_frame.size() != size) {
        m_frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    drawRings(m_frame, inside, rings, m_pulseColor.rgb());
    m_frame.setDevicePixelRatio(scale);
    painter.drawImage(device.inverted().map(QPointF(origin)), m_frame);
}
