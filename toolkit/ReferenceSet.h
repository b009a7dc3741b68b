#pragma once

#include "toolkit/Enumeration.h"  // GT::IIterator

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace GT {

// Weak references ordered by priority, highest first; equal priorities keep
// the order in which they were added. The set never keeps a listener alive: a
// listener that dies drops out of iteration and is erased by the next Add.
// No lock is taken: the set must not change while another thread iterates it.
//
// T only needs to be declared where the set is declared; the audio device
// keeps its listeners in one without the toolkit knowing their type.
template <class T>
class CSafeReferenceSet {
    using Map = std::multimap<int, boost::weak_ptr<T>, std::greater<int>>;

public:
    // Walks the live entries. Each entry is locked when it is taken, so an
    // entry whose listener died after the previous step is skipped rather than
    // handed out empty.
    class CIterator : public IIterator<boost::shared_ptr<T>, boost::mpl::empty_base> {
    public:
        CIterator(typename Map::const_iterator current, typename Map::const_iterator end)
            : m_current(current), m_end(end) {
            SkipExpired();
        }

        bool HasNext() override {
            SkipExpired();
            return m_current != m_end;
        }

        // The next live object; empty only when the walk is at its end.
        boost::shared_ptr<T> Next() override {
            while (m_current != m_end) {
                boost::shared_ptr<T> object = (m_current++)->second.lock();
                if (object)
                    return object;
            }
            return boost::shared_ptr<T>();
        }

    private:
        void SkipExpired() {
            while (m_current != m_end && m_current->second.expired())
                ++m_current;
        }

        typename Map::const_iterator m_current;
        typename Map::const_iterator m_end;
    };

    // Erases expired entries; adds the reference behind every entry of higher
    // or equal priority unless its object is already in the set.
    void Add(int priority, const boost::weak_ptr<T>& reference) {
        const boost::shared_ptr<T> object = reference.lock();
        bool present = false;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const boost::shared_ptr<T> entry = it->second.lock();
            if (!entry) {
                it = m_entries.erase(it);
                continue;
            }
            if (entry == object) {
                present = true;
                break;
            }
            ++it;
        }
        // A reference that has already died would only be erased again.
        if (!present && object)
            m_entries.emplace(priority, reference);  // after equal keys
    }

    // The same with the reference first, as some callers write it.
    void Add(const boost::weak_ptr<T>& reference, int priority) { Add(priority, reference); }

    // True when no entry refers to a live object.
    bool IsEmpty() const {
        for (const auto& entry : m_entries)
            if (!entry.second.expired())
                return false;
        return true;
    }

    std::unique_ptr<CIterator> CreateIterator() const {
        return std::unique_ptr<CIterator>(new CIterator(m_entries.begin(), m_entries.end()));
    }

    // The references in set order, live or not, for a walk that must survive
    // changes to the set made by the listeners it calls.
    std::vector<boost::weak_ptr<T>> Snapshot() const {
        std::vector<boost::weak_ptr<T>> references;
        references.reserve(m_entries.size());
        for (const auto& entry : m_entries)
            references.push_back(entry.second);
        return references;
    }

private:
    Map m_entries;
};

}  // namespace GT
