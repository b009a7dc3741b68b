/*
 * Holds channels in an untyped collection and gives a typed view of one for each code. The view
 * wraps a CChannelCollection whose factory makes channels of its code, while the mixin mirrors the
 * vector interface over the container from GetContainer and casts each element to the typed
 * channel. An element of another type, such as a null channel, therefore reads as a null pointer.
 * Positions arrive as iterator handles, which insert and erase turn into offsets and back.
 */
#include "sound/model/ChannelCollection.h"

#include <boost/pointer_cast.hpp>

#include <stdexcept>

namespace SL {

// ---- untyped collection

CChannelCollection::CChannelCollection(CWaveFormat kind)
    : m_kind(kind), m_factory(&CreateNullChannel) {}

// The vector base is copied first, so both collections share the same channels; a deep copy then
// replaces each pointer with a clone. Empty slots stay empty.
CChannelCollection::CChannelCollection(const CChannelCollection& other, bool deep)
    : IChannelCollection(other),
      CChannelVector(other),
      m_kind(other.m_kind),
      m_factory(other.m_factory) {
    if (!deep)
        return;
    for (std::size_t i = 0; i < size(); ++i) {
        const auto& source = other[i];
        (*this)[i] =
            source ? boost::shared_ptr<IChannel>(source->Clone()) : boost::shared_ptr<IChannel>();
    }
}

CChannelCollection::~CChannelCollection() {
    // The factory goes first, then the channels.
    m_factory.clear();
}

bool CChannelCollection::IsEqual(const CObject& other) const {
    const auto* o = dynamic_cast<const CChannelCollection*>(&other);
    if (o == nullptr)
        return false;
    if (o != this && !(m_kind == o->m_kind))
        return false;
    if (size() != o->size())
        return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const auto& a = (*this)[i];
        const auto& b = (*o)[i];
        // Two empty slots match, but an empty one does not match a channel; past this test both
        // pointers can be dereferenced.
        if (!a || !b) {
            if (a || b)
                return false;
            continue;
        }
        if (!a->IsEqual(*b))
            return false;
    }
    return true;
}

// Starts over instead of resizing: the present channels are dropped even when n equals their
// count, and zero or a negative n leaves the collection empty.
void CChannelCollection::SetChannelCount(int n) {
    clear();
    for (int i = 0; i < n; ++i)
        push_back(m_factory(m_kind));
}

// Empty slots are passed over here but fail IsValid, so a collection with one stays invalid after
// correction.
void CChannelCollection::Correct() {
    for (auto& c : *this)
        if (c)
            c->Correct();
}

bool CChannelCollection::IsValid() const {
    for (const auto& c : *this)
        if (!c || !c->IsValid())
            return false;
    return true;
}

// Every channel must have the collection's wave format and the range of the first channel; an
// empty collection passes. Whether the channels are valid in themselves is left to IsValid.
bool CChannelCollection::IsConsistent() const {
    if (CChannelVector::empty())
        return true;
    if (!front())
        return false;
    const CLocationRange r0 = front()->GetRange();
    for (const auto& c : *this) {
        if (!c)
            return false;
        if (!(c->GetWaveFormat() == m_kind))
            return false;
        const CLocationRange r = c->GetRange();
        if (r.start != r0.start || r.end != r0.end)
            return false;
    }
    return true;
}

bool CChannelCollection::IsStereo() const {
    if (size() != 2)
        return false;
    const auto& l = (*this)[0];
    const auto& r = (*this)[1];
    // Pans are compared exactly and in order, so -1 with 0.99, or right before left, is not
    // stereo.
    return l && l->GetPan() == -1.0 && r && r->GetPan() == 1.0;
}

void CChannelCollection::SetRange(const CLocationRange& range) {
    for (auto& c : *this)
        if (c)
            c->SetRange(range);
}

// The first channel answers for all, which is right for the others only if their ranges agree, as
// IsConsistent checks. With no channels or an empty first slot the result is a default range.
CLocationRange CChannelCollection::GetRange() const {
    if (CChannelVector::empty() || !front())
        return CLocationRange{};
    return front()->GetRange();
}

// ---- vector mirror

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::CheckLength(size_type n) {
    // assign, resize and reserve come here before they look for a container, so an excessive size
    // throws even when there is none.
    if (n > kMaxSize)
        throw std::length_error("vector<T> too long");
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::CheckIndex(const Container* c, size_type i) {
    // A missing container is reported like a bad index, which lets at and get dereference it
    // afterwards.
    if (c == nullptr || i >= c->size())
        throw std::out_of_range("invalid vector<T> subscript");
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::assign(size_type n, const value_type& value) {
    CheckLength(n);
    if (Container* c = GetContainer())
        c->assign(n, value);
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::size_type CStlSharedPtrVectorMixin<B, T>::size() const {
    const Container* c = GetContainer();
    return c ? c->size() : 0;
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::size_type CStlSharedPtrVectorMixin<B, T>::capacity()
    const {
    const Container* c = GetContainer();
    return c ? c->capacity() : 0;
}

// Slots added by growing all hold the same pointer as value, so they share one channel; assign and
// the counted insert do the same.
template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::resize(size_type n, const value_type& value) {
    CheckLength(n);
    if (Container* c = GetContainer())
        c->resize(n, value);
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::reserve(size_type n) {
    CheckLength(n);
    Container* c = GetContainer();
    if (c && n > c->capacity())
        c->reserve(n);
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::const_iterator CStlSharedPtrVectorMixin<B, T>::begin()
    const {
    // Implement<0> wraps a const position and Implement<1> a mutable one; IndexOf accepts only the
    // second. Without a container a default handle is returned.
    const Container* c = GetContainer();
    return c ? const_iterator(new Implement<0>(c->cbegin())) : const_iterator();
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::begin() {
    Container* c = GetContainer();
    return c ? iterator(new Implement<1>(c->begin())) : iterator();
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::const_iterator CStlSharedPtrVectorMixin<B, T>::end()
    const {
    const Container* c = GetContainer();
    return c ? const_iterator(new Implement<0>(c->cend())) : const_iterator();
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::end() {
    Container* c = GetContainer();
    return c ? iterator(new Implement<1>(c->end())) : iterator();
}

// A null result can mean no container, no elements, an empty first slot or a first channel that is
// not a T.
template <class B, class T>
const T* CStlSharedPtrVectorMixin<B, T>::front() const {
    const Container* c = GetContainer();
    return (c && !c->empty()) ? dynamic_cast<const T*>(c->front().get()) : nullptr;
}

template <class B, class T>
T* CStlSharedPtrVectorMixin<B, T>::front() {
    Container* c = GetContainer();
    return (c && !c->empty()) ? dynamic_cast<T*>(c->front().get()) : nullptr;
}

template <class B, class T>
const T* CStlSharedPtrVectorMixin<B, T>::back() const {
    const Container* c = GetContainer();
    return (c && !c->empty()) ? dynamic_cast<const T*>(c->back().get()) : nullptr;
}

template <class B, class T>
T* CStlSharedPtrVectorMixin<B, T>::back() {
    Container* c = GetContainer();
    return (c && !c->empty()) ? dynamic_cast<T*>(c->back().get()) : nullptr;
}

// Neither the container nor the index is checked, so the caller must know that both are good; at
// does the checking.
template <class B, class T>
const T* CStlSharedPtrVectorMixin<B, T>::operator[](size_type i) const {
    return dynamic_cast<const T*>((*GetContainer())[i].get());
}

template <class B, class T>
T* CStlSharedPtrVectorMixin<B, T>::operator[](size_type i) {
    return dynamic_cast<T*>((*GetContainer())[i].get());
}

template <class B, class T>
const T* CStlSharedPtrVectorMixin<B, T>::at(size_type i) const {
    CheckIndex(GetContainer(), i);
    return (*this)[i];
}

template <class B, class T>
T* CStlSharedPtrVectorMixin<B, T>::at(size_type i) {
    CheckIndex(GetContainer(), i);
    return (*this)[i];
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::set(size_type i, const value_type& value) {
    (*GetContainer())[i] = value;
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::value_type CStlSharedPtrVectorMixin<B, T>::get(
    size_type i) const {
    const Container* c = GetContainer();
    CheckIndex(c, i);
    // The result shares ownership with the slot, unlike the raw pointers from at and operator[],
    // and is empty if the element is not a T.
    return boost::dynamic_pointer_cast<T>((*c)[i]);
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::clear() {
    if (Container* c = GetContainer())
        c->clear();
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::push_back(const value_type& value) {
    CheckLength(size() + 1);
    if (Container* c = GetContainer())
        c->push_back(value);
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::pop_back() {
    Container* c = GetContainer();
    // std::vector leaves pop_back on an empty vector undefined, so that case is made to do
    // nothing.
    if (c && !c->empty())
        c->pop_back();
}

// Turns a handle into an offset from begin, or -1 if there is no container or the handle wraps no
// mutable position. The end is allowed: in a container of three it gives 3, so callers that need
// an element must refuse it themselves.
template <class B, class T>
std::ptrdiff_t CStlSharedPtrVectorMixin<B, T>::IndexOf(const iterator& position) const {
    const Container* c = GetContainer();
    const auto* impl = dynamic_cast<const Implement<1>*>(position.GetImplement());
    if (c == nullptr || impl == nullptr)
        return -1;
    // A handle of another collection is a caller error; an offset outside this
    // container is refused instead of being used.
    const std::ptrdiff_t d = impl->GetPosition() - c->begin();
    if (d < 0 || static_cast<size_type>(d) > c->size())
        return -1;
    return d;
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::MakeIterator(
    std::ptrdiff_t index) {
    return iterator(new Implement<1>(GetContainer()->begin() + index));
}

template <class B, class T>
void CStlSharedPtrVectorMixin<B, T>::insert(iterator position, size_type n,
                                            const value_type& value) {
    // A refused position makes the call do nothing, and the caller is not told.
    const std::ptrdiff_t i = IndexOf(position);
    if (i < 0)
        return;
    CheckLength(size() + n);
    Container* c = GetContainer();
    c->insert(c->begin() + i, n, value);
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::insert(
    iterator position, const value_type& value) {
    const std::ptrdiff_t i = IndexOf(position);
    if (i < 0)
        return end();
    CheckLength(size() + 1);
    Container* c = GetContainer();
    c->insert(c->begin() + i, value);
    // Insertion can reallocate and invalidate the caller's handle, so a new one is made from the
    // offset.
    return MakeIterator(i);
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::erase(
    iterator first, iterator last) {
    if (empty())
        return begin();
    const std::ptrdiff_t a = IndexOf(first), b = IndexOf(last);
    // b < a also catches a last of -1, since a is not negative by then. Equal offsets pass and
    // erase nothing.
    if (a < 0 || b < a)
        return end();
    Container* c = GetContainer();
    c->erase(c->begin() + a, c->begin() + b);
    // Refers to the element after the removed ones: erasing from 1 up to 3 in a container of five
    // leaves the former element 3 at offset 1.
    return MakeIterator(a);
}

template <class B, class T>
typename CStlSharedPtrVectorMixin<B, T>::iterator CStlSharedPtrVectorMixin<B, T>::erase(
    iterator position) {
    if (empty())
        return begin();
    const std::ptrdiff_t i = IndexOf(position);
    // IndexOf accepts the end position, which has no element to erase, so it is refused here.
    if (i < 0 || static_cast<size_type>(i) >= size())
        return end();
    Container* c = GetContainer();
    c->erase(c->begin() + i);
    return MakeIterator(i);
}

// ---- typed view

template <BitDepthCode N>
CTypedChannelCollection<N>::CTypedChannelCollection(CWaveFormat kind)
    : m_collection(new CChannelCollection(kind)) {
    // Replaces the null-channel factory set by the wrapped constructor, so that SetChannelCount
    // makes channels of code N.
    m_collection->SetChannelFactory(&CreateChannel<N>);
}

// The new view always gets a collection object of its own. When deep is false the channels are
// still shared, so adding a channel affects one view but changing a channel shows in both.
template <BitDepthCode N>
CTypedChannelCollection<N>::CTypedChannelCollection(const CTypedChannelCollection& other, bool deep)
    : Mixin(other),
      IChannelCollection(other),
      m_collection(new CChannelCollection(*other.m_collection, deep)) {}

template <BitDepthCode N>
CTypedChannelCollection<N>::~CTypedChannelCollection() = default;

// Views of different codes are different types and so unequal, even when both are empty.
template <BitDepthCode N>
bool CTypedChannelCollection<N>::IsEqual(const CObject& other) const {
    const auto* o = dynamic_cast<const CTypedChannelCollection*>(&other);
    return o != nullptr && m_collection->IsEqual(*o->m_collection);
}

template <BitDepthCode N>
bool CTypedChannelCollection<N>::IsConsistent() const {
    if (!m_collection->IsConsistent())
        return false;
    // The wrapped check has already refused empty slots, so two failed casts mean a channel of
    // some other type. Null channels are allowed beside typed ones.
    for (const auto& c : *m_collection) {
        if (dynamic_cast<const CChannel<N>*>(c.get()) == nullptr &&
            dynamic_cast<const CNullChannel*>(c.get()) == nullptr)
            return false;
    }
    return true;
}

#define KD_SL_INSTANTIATE_COLLECTION(code)                             \
    template class CStlSharedPtrVectorMixin<IChannel, CChannel<code>>; \
    template class CTypedChannelCollection<code>;
// The mixin's bodies are in this source too, so each code needs an instance of it as well as of
// the view.
KD_SL_FOR_EACH_CODE(KD_SL_INSTANTIATE_COLLECTION)
#undef KD_SL_INSTANTIATE_COLLECTION

}  // namespace SL
