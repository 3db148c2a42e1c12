#pragma once

#include "api/model/Disposable.h"

#include <algorithm>
#include <memory>
#include <vector>

// An event that calls back handlers on objects it does not keep alive.
//
//     auto changed = Event<int>::create();
//     auto handle = changed->addHandler(listener, &Listener::onChanged);  // weak_ptr target
//     changed->raise(7);
//     handle->detach();
//
// A handler and its event hold each other, so both live until the handler is detached,
// even when nothing else refers to the event. A handler whose target has gone stays
// registered and is skipped. Not thread-safe: raise and change an event from one thread.
template <class T>
class Event final : public std::enable_shared_from_this<Event<T>> {
public:
    static std::shared_ptr<Event> create() { return std::shared_ptr<Event>(new Event()); }

    template <class U>
    std::shared_ptr<Disposable> addHandler(const std::shared_ptr<U> &target,
                                           void (U::*handler)(const T &)) {
        auto wrapper =
            std::make_shared<HandlerWrapper<U>>(target, handler, this->shared_from_this());
        m_handlers.push_back(wrapper);
        return wrapper;
    }

    // Delivers to the handlers registered now, in their order; handlers added or detached
    // during delivery do not change this raise.
    void raise(const T &value) {
        if (m_handlers.empty()) return;
        const auto handlers = m_handlers;
        for (const auto &handler : handlers) handler->deliver(value);
    }

    std::size_t handlerCount() const { return m_handlers.size(); }

private:
    class Invocable {
    public:
        virtual ~Invocable() = default;
        virtual void deliver(const T &value) = 0;
    };

    template <class U>
    class HandlerWrapper final : public Invocable, public Disposable {
    public:
        HandlerWrapper(const std::shared_ptr<U> &target, void (U::*handler)(const T &),
                       std::shared_ptr<Event> event)
            : m_target(target), m_handler(handler), m_event(std::move(event)) {}

        void deliver(const T &value) override {
            if (const auto target = m_target.lock()) ((*target).*m_handler)(value);
        }

        void detach() override {
            auto &handlers = m_event->m_handlers;
            std::vector<std::shared_ptr<Invocable>> kept;
            for (const auto &handler : handlers) {
                if (handler.get() != static_cast<Invocable *>(this)) kept.push_back(handler);
            }
            handlers.swap(kept);
        }

    private:
        std::weak_ptr<U> m_target;
        void (U::*m_handler)(const T &);
        std::shared_ptr<Event> m_event;
    };

    Event() = default;

    std::vector<std::shared_ptr<Invocable>> m_handlers;
};
