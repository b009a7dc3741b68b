#pragma once

#include "toolkit/ReferenceSet.h"

#include <boost/any.hpp>
#include <boost/weak_ptr.hpp>

namespace GT {

// Receives the notifications of an observable: its source and two further
// values, empty when the notifier has nothing to pass.
class IMvcObserver {
public:
    virtual ~IMvcObserver() = default;
    virtual void Update(const boost::any& source, const boost::any& a, const boost::any& b) = 0;
};

// Marker of objects that others observe.
class IObservable {
public:
    virtual ~IObservable() = default;
};

// Marker of event listeners (pads, key and mouse listeners).
class IEventListener {
public:
    virtual ~IEventListener() = default;
};

// The observers of one observable, held weakly and notified in priority order.
class CMvcObservableComponent {
public:
    void Add(int priority, const boost::weak_ptr<IMvcObserver>& observer) {
        m_observers.Add(priority, observer);
    }
    void Add(const boost::weak_ptr<IMvcObserver>& observer, int priority) {
        m_observers.Add(priority, observer);
    }
    bool IsEmpty() const { return m_observers.IsEmpty(); }

    // Calls Update on every live observer in set order. An observer may release
    // others (or itself) or add observers while it is notified: the walk goes
    // over the set as it stood when Notify began, skips observers that have
    // died since, and keeps each observer alive while it is being called.
    void Notify(const boost::any& a, const boost::any& b, const boost::any& c) const {
        for (const auto& reference : m_observers.Snapshot())
            if (const boost::shared_ptr<IMvcObserver> observer = reference.lock())
                observer->Update(a, b, c);
    }

private:
    CSafeReferenceSet<IMvcObserver> m_observers;
};

}  // namespace GT
