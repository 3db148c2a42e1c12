#pragma once

#include <array>
#include <initializer_list>

class Scheduler;

// What one banner may cause. A banner is untrusted web content: without bounds one page (or
// the process showing it) could fill the log, open the browser hundreds of times, have the
// service hand out sign-in tokens without end, rewrite the settings file at every message and
// keep the tray's main thread busy. Each kind has a burst, which a well-behaved page never
// uses up, and a rate at which it comes back.
//
// Messages are what a flood is told by: a banner that uses up their burst is ended. The
// other kinds are dropped beyond their allowance, and the banner goes on.
class BannerAllowance final {
public:
    enum class Kind {
        // Every message, obeyed or refused.
        message,
        // The browser opened, for a page of the service or an address.
        browserLaunch,
        // A temporary sign-in token asked of the service, for a signed-in page.
        signIn,
        // A banner setting stored.
        settingWrite,
        // Anything else the banner has the tray do: disconnect, keep the popover open.
        action,
    };
    struct Limit {
        double burst;
        double perSecond;
    };
    static constexpr Limit limit(Kind kind) {
        switch (kind) {
            case Kind::message:
                return {256, 32};
            case Kind::browserLaunch:
                return {3, 0.1};
            case Kind::signIn:
                return {2, 1.0 / 30};
            case Kind::settingWrite:
                // A page may store its whole set of settings at once.
                return {64, 2};
            case Kind::action:
                return {8, 1};
        }
        return {0, 0};
    }

    // Null: the process's scheduler, for its clock.
    explicit BannerAllowance(Scheduler *scheduler = nullptr);

    // Takes one of each kind, all or none: false, and nothing taken, when any of them has
    // none left now.
    bool take(std::initializer_list<Kind> kinds);
    bool take(Kind kind) { return take({kind}); }

    // How often a take of the kind was refused.
    int refusals(Kind kind) const { return m_buckets[index(kind)].refusals; }

private:
    struct Bucket {
        double left = 0;
        double since = 0;
        int refusals = 0;
    };
    static constexpr int kKinds = int(Kind::action) + 1;
    static constexpr int index(Kind kind) { return int(kind); }
    void refill(Kind kind, double now);

    Scheduler &m_scheduler;
    std::array<Bucket, kKinds> m_buckets;
};
