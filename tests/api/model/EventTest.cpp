/*
 * Checks how an event delivers values to member functions of shared targets and how handlers are
 * detached. Listeners append their name and the value to a log, so order, skipped targets and
 * detaching show up as one list of texts. The handles from addHandler() end a registration, and
 * the last test shows that an undetached handler keeps the event itself alive.
 */
#include "api/model/Event.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Listener {
    std::string name;
    // Not owned; the log has to outlive the raises that reach this listener.
    std::vector<std::string> *log;
    std::shared_ptr<Disposable> selfHandle;

    void onValue(const int &value) { log->push_back(name + std::to_string(value)); }
    void detachSelf(const int &value) {
        log->push_back(name + std::to_string(value));
        // selfHandle must be set before the first raise, as it is dereferenced here.
        selfHandle->detach();
    }
};

}  // namespace

TEST(Event, RaisingWithoutHandlersDoesNothing) {
    auto event = Event<int>::create();
    event->raise(1);
    EXPECT_EQ(event->handlerCount(), 0u);
}

TEST(Event, HandlersRunInOrderAndFreedTargetsAreSkipped) {
    std::vector<std::string> log;
    auto event = Event<int>::create();
    auto a = std::make_shared<Listener>(Listener{"a", &log, nullptr});
    auto b = std::make_shared<Listener>(Listener{"b", &log, nullptr});
    auto c = std::make_shared<Listener>(Listener{"c", &log, nullptr});
    const auto ha = event->addHandler(a, &Listener::onValue);
    const auto hb = event->addHandler(b, &Listener::onValue);
    const auto hc = event->addHandler(c, &Listener::onValue);
    event->raise(1);
    // This was the sole owner, so the target is gone before the second raise and the log has no
    // "b2".
    b.reset();
    event->raise(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));
    EXPECT_EQ(event->handlerCount(), 3u);  // the freed target's handler stays until detached
    for (const auto &handle : {ha, hb, hc}) handle->detach();
}

TEST(Event, DetachingDuringDeliveryKeepsTheRestOfThatRaise) {
    std::vector<std::string> log;
    auto event = Event<int>::create();
    auto self = std::make_shared<Listener>(Listener{"s", &log, nullptr});
    auto other = std::make_shared<Listener>(Listener{"o", &log, nullptr});
    self->selfHandle = event->addHandler(self, &Listener::detachSelf);
    const auto otherHandle = event->addHandler(other, &Listener::onValue);
    event->raise(1);
    event->raise(2);
    // The first listener detaches itself while 1 is being delivered, yet the other still receives
    // it; the second raise reaches the other alone.
    EXPECT_EQ(log, (std::vector<std::string>{"s1", "o1", "o2"}));

    // A second detach changes nothing.
    self->selfHandle->detach();
    EXPECT_EQ(event->handlerCount(), 1u);
    otherHandle->detach();
    otherHandle->detach();
    EXPECT_EQ(event->handlerCount(), 0u);
}

TEST(Event, AHandlerKeepsItsEventAliveUntilDetached) {
    std::vector<std::string> log;
    auto listener = std::make_shared<Listener>(Listener{"l", &log, nullptr});
    std::weak_ptr<Event<int>> weak;
    std::shared_ptr<Disposable> handle;
    {
        auto event = Event<int>::create();
        weak = event;
        handle = event->addHandler(listener, &Listener::onValue);
    }
    EXPECT_FALSE(weak.expired());
    handle->detach();
    // The handle goes too, so that nothing in the test still refers to the event when it is
    // checked.
    handle.reset();
    EXPECT_TRUE(weak.expired());
}
