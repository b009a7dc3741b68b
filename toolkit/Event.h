#pragma once

#include <boost/any.hpp>

namespace GT {

// Base of every event: keeps a copy of its source (empty when the source was).
class CEvent {
public:
    explicit CEvent(const boost::any& source) : m_source(source) {}
    virtual ~CEvent() = default;

    const boost::any& GetSource() const { return m_source; }

private:
    boost::any m_source;
};

}  // namespace GT
