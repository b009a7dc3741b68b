// Channel collections: the untyped store of shared channels, and the typed
// view a wave of one sample-format code keeps over a shared store.
//
// Sharing rules: Clone is always deep; the copy constructors share the
// channel objects unless deep is true; a typed copy always owns a fresh
// untyped collection; SetChannelCollection / GetChannelCollection share the
// untyped collection itself.
#pragma once

#include "sound/model/Channel.h"
#include "sound/model/Enumerations.h"
#include "sound/model/LocatableBuffer.h"
#include "sound/model/Object.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace SL {

// Keeps the channels of a wave in a vector of shared pointers and lets code that knows the sample
// format reach the same vector through typed pointers. The typed collection holds the untyped one
// by shared pointer and lends its vector to the mixin through GetContainer, so a change made
// through one is seen through the other. Iterator handles forward to a heap-allocated
// implementation that moves a vector position and casts the element at each read. Those positions
// are ordinary vector iterators, so a change that reallocates the vector invalidates the handles
// over it.
class IChannelCollection : public CObject, public ILocatable2D {
public:
    ~IChannelCollection() override = default;
    // The interface's own answers: no copy, and identity.
    IChannelCollection* Clone() const override { return nullptr; }
    bool IsEqual(const CObject& other) const override { return this == &other; }
    // Replaces all channels by n new ones made by the factory (none for n <= 0).
    virtual void SetChannelCount(int n) = 0;
    virtual void Correct() = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsConsistent() const = 0;
    virtual bool IsStereo() const = 0;
    virtual CWaveFormat GetWaveFormat() const = 0;

protected:
    IChannelCollection() = default;
    // Protected, so only derived classes can copy the base part and no caller can slice a
    // collection through the interface.
    IChannelCollection(const IChannelCollection& o) : CObject(o), ILocatable2D(o) {}
};

using CChannelVector = std::vector<boost::shared_ptr<IChannel>>;
using CChannelFactory = boost::function<boost::shared_ptr<IChannel>(CWaveFormat)>;

// The untyped store. The vector base is the channel list itself: users read
// and change it directly. Empty elements are tolerated everywhere: they copy
// as empty, equal only empty elements, are skipped by Correct and SetRange,
// and make IsValid and IsConsistent false.
class CChannelCollection : public IChannelCollection, public CChannelVector {
public:
    explicit CChannelCollection(CWaveFormat kind);
    CChannelCollection(const CChannelCollection& other, bool deep);
    // A plain assignment has no place for the choice between sharing and deep copying that the
    // constructor above takes as its flag.
    CChannelCollection& operator=(const CChannelCollection&) = delete;
    ~CChannelCollection() override;

    // Matters from the next SetChannelCount on; channels already in the vector stay as they are.
    void SetChannelFactory(const CChannelFactory& factory) { m_factory = factory; }

    // The caller owns the returned object. The override narrows the return type, so no cast is
    // needed to reach the vector of the copy.
    CChannelCollection* Clone() const override { return new CChannelCollection(*this, true); }
    bool IsEqual(const CObject& other) const override;
    // Throws boost::bad_function_call when the factory is empty (the
    // collection is then left empty).
    void SetChannelCount(int n) override;
    void Correct() override;
    bool IsValid() const override;
    bool IsConsistent() const override;
    bool IsStereo() const override;
    CWaveFormat GetWaveFormat() const override { return m_kind; }
    void SetRange(const CLocationRange& range) override;
    CLocationRange GetRange() const override;

private:
    // GetWaveFormat answers with this value and does not look at the channels, so editing the
    // vector directly leaves the reported format unchanged.
    CWaveFormat m_kind;
    CChannelFactory m_factory;
};

// ---- iterators over a vector of shared channels, seen as T (K = 0: const)

template <int K, class T>
struct CIteratorTraits {
    using value_type = std::conditional_t<K == 0, const T, T>;
    using pointer = value_type*;
    using reference = value_type&;
};

// Both forms of Get return the same pointer type: whether the element may be changed depends on K,
// not on whether the iterator object itself is const.
template <int K, class T>
class ITrivialIterator : public CObject, public CIteratorTraits<K, T> {
public:
    using pointer = typename CIteratorTraits<K, T>::pointer;
    ~ITrivialIterator() override = default;
    // Each interface below narrows this return type, so a handle can clone its implementation and
    // store the result without a cast.
    ITrivialIterator* Clone() const override = 0;
    bool IsEqual(const CObject& other) const override = 0;
    virtual pointer Get() const = 0;
    virtual pointer Get() = 0;
};

template <int K, class T>
class IForwardIterator : public ITrivialIterator<K, T> {
public:
    IForwardIterator* Clone() const override = 0;
    virtual IForwardIterator& Increment() = 0;
};

template <int K, class T>
class IBidirectionalIterator : public IForwardIterator<K, T> {
public:
    IBidirectionalIterator* Clone() const override = 0;
    virtual IBidirectionalIterator& Decrement() = 0;
};

template <int K, class T>
class IRandomAccessIterator : public IBidirectionalIterator<K, T> {
public:
    using pointer = typename CIteratorTraits<K, T>::pointer;
    IRandomAccessIterator* Clone() const override = 0;
    virtual IRandomAccessIterator& Advance(int n) = 0;
    virtual IRandomAccessIterator& Retreat(int n) = 0;
    // this - other, in elements; 0 for an iterator of another class.
    virtual int Distance(const IRandomAccessIterator& other) const = 0;
    virtual pointer At(int n) const = 0;
    // false for an iterator of another class.
    virtual bool IsLess(const IRandomAccessIterator& other) const = 0;
};

// Positions in a vector of shared pointers; the current element is the
// stored pointer seen as T through a checked cast (null when it is not a T).
template <class Container>
struct CSharedPtrContainerIteratorPolicyTyper {
    // K = 0 selects const_iterator, which is what a const container hands out, so a const view can
    // be walked without casting constness away.
    template <int K>
    using Position = std::conditional_t<K == 0, typename Container::const_iterator,
                                        typename Container::iterator>;

    // The dynamic type of the element decides, so a channel of another sample format reads as null
    // instead of being misread. A null stored pointer also gives null, because dynamic_cast passes
    // null through. The position is dereferenced first, so it must not be the end of the vector.
    template <class Pointer, class Pos>
    static Pointer Current(const Pos& p) {
        return dynamic_cast<Pointer>(p->get());
    }
};

template <int K, class T, class P, class I>
class CTrivialIteratorImplement : public I {
public:
    using pointer = typename CIteratorTraits<K, T>::pointer;
    using Position = typename P::template Position<K>;

    explicit CTrivialIteratorImplement(Position p) : m_position(p) {}
    pointer Get() const override { return P::template Current<pointer>(m_position); }
    pointer Get() override { return P::template Current<pointer>(m_position); }
    // The typeid test compares the complete types, which include K, T and P, and so makes the
    // static_cast below valid. It also means that a const and a mutable iterator on the same
    // element are unequal. For equal types the positions must come from the same vector, as
    // std::vector requires of iterators that are compared.
    bool IsEqual(const CObject& other) const override {
        if (typeid(other) != typeid(*this))
            return false;
        return m_position == static_cast<const CTrivialIteratorImplement&>(other).m_position;
    }
    // Gives the raw vector position, which the interfaces do not expose; a caller has to know the
    // concrete class to get here.
    const Position& GetPosition() const { return m_position; }

protected:
    Position m_position;
};

template <int K, class T, class P, class I>
class CForwardIteratorImplement : public CTrivialIteratorImplement<K, T, P, I> {
public:
    using CTrivialIteratorImplement<K, T, P, I>::CTrivialIteratorImplement;
    I& Increment() override {
        ++this->m_position;
        return *this;
    }
};

template <int K, class T, class P, class I>
class CBidirectionalIteratorImplement : public CForwardIteratorImplement<K, T, P, I> {
public:
    using CForwardIteratorImplement<K, T, P, I>::CForwardIteratorImplement;
    // Must not be called on the first position, since nothing checks for it.
    I& Decrement() override {
        --this->m_position;
        return *this;
    }
};

template <int K, class T, class P, class I>
class CRandomAccessIteratorImplement : public CBidirectionalIteratorImplement<K, T, P, I> {
public:
    using pointer = typename CIteratorTraits<K, T>::pointer;
    using CBidirectionalIteratorImplement<K, T, P, I>::CBidirectionalIteratorImplement;

    // Copies only the position: the clone starts at the same element and then moves independently.
    // The caller owns it.
    CRandomAccessIteratorImplement* Clone() const override {
        return new CRandomAccessIteratorImplement(*this);
    }
    // A negative n moves backwards. There is no range check, so the result has to stay between the
    // beginning and the end of the vector, the end included.
    I& Advance(int n) override {
        this->m_position += n;
        return *this;
    }
    I& Retreat(int n) override {
        this->m_position -= n;
        return *this;
    }
    // With this at index 5 and other at index 2 the result is 3; the other way round it is -3.
    // Because a different class also gives 0, a result of 0 does not prove that the positions are
    // equal; IsEqual does that. Both positions must belong to the same vector.
    int Distance(const I& other) const override {
        if (typeid(other) != typeid(*this))
            return 0;
        return static_cast<int>(
            this->m_position -
            static_cast<const CRandomAccessIteratorImplement&>(other).m_position);
    }
    // Reads the element n places away without moving this iterator. That place is dereferenced, so
    // unlike the target of Advance it must not be the end.
    pointer At(int n) const override { return P::template Current<pointer>(this->m_position + n); }
    // Iterators of different classes are not less in either direction, so two false answers do not
    // mean that the positions are equal.
    bool IsLess(const I& other) const override {
        if (typeid(other) != typeid(*this))
            return false;
        return this->m_position <
               static_cast<const CRandomAccessIteratorImplement&>(other).m_position;
    }
};

// Handles own their implementation; copying a handle clones it. A handle
// without implementation (from rbegin and rend) must not be used.
template <int K, class T>
class CTrivialIterator : public CIteratorTraits<K, T> {
public:
    using Implement = IRandomAccessIterator<K, T>;
    using pointer = typename CIteratorTraits<K, T>::pointer;
    using reference = typename CIteratorTraits<K, T>::reference;

    CTrivialIterator() = default;
    // Takes ownership of the pointer, which must come from new because the unique_ptr deletes it.
    // Null is accepted and gives a handle without implementation.
    explicit CTrivialIterator(Implement* implement) : m_implement(implement) {}
    // If two handles shared one implementation, incrementing a copy would move the original too.
    CTrivialIterator(const CTrivialIterator& o)
        : m_implement(o.m_implement ? o.m_implement->Clone() : nullptr) {}
    // Clone runs before reset deletes the old implementation, so if Clone throws, this handle
    // keeps its position.
    CTrivialIterator& operator=(const CTrivialIterator& o) {
        if (this != &o)
            m_implement.reset(o.m_implement ? o.m_implement->Clone() : nullptr);
        return *this;
    }
    // Defaulted by hand because the declared copy operations and destructor suppress the implicit
    // moves. Moving avoids a Clone, but leaves the source without implementation, so it must be
    // assigned again before it is used.
    CTrivialIterator(CTrivialIterator&&) noexcept = default;
    CTrivialIterator& operator=(CTrivialIterator&&) noexcept = default;
    virtual ~CTrivialIterator() = default;

    virtual const Implement* GetImplement() const { return m_implement.get(); }
    virtual Implement* GetImplement() { return m_implement.get(); }

    // Returns null for an empty element or one that is not a T, so this is the access to use when
    // the kind of the element is not known.
    pointer Get() const { return m_implement->Get(); }
    // Forms a reference from the pointer without a test, so the element must exist and be a T.
    reference operator*() const { return *m_implement->Get(); }
    pointer operator->() const { return m_implement->Get(); }
    // Handles without implementation are settled here, before the call that would dereference
    // them: two such handles are equal, and one is never equal to a handle that has an
    // implementation.
    bool operator==(const CTrivialIterator& o) const {
        if (!m_implement || !o.m_implement)
            return !m_implement && !o.m_implement;
        return m_implement->IsEqual(*o.m_implement);
    }
    bool operator!=(const CTrivialIterator& o) const { return !(*this == o); }

protected:
    std::unique_ptr<Implement> m_implement;
};

template <int K, class T>
class CForwardIterator : public CTrivialIterator<K, T> {
public:
    using CTrivialIterator<K, T>::CTrivialIterator;
    CForwardIterator& operator++() {
        this->m_implement->Increment();
        return *this;
    }
};

template <int K, class T>
class CBidirectionalIterator : public CForwardIterator<K, T> {
public:
    using CForwardIterator<K, T>::CForwardIterator;
    CBidirectionalIterator& operator--() {
        this->m_implement->Decrement();
        return *this;
    }
};

template <int K, class T>
class CRandomAccessIterator : public CBidirectionalIterator<K, T> {
public:
    using pointer = typename CIteratorTraits<K, T>::pointer;
    using CBidirectionalIterator<K, T>::CBidirectionalIterator;

    // Hides the version inherited from CForwardIterator, so that ++it keeps the full handle type
    // and can be followed by +=, [] or <.
    CRandomAccessIterator& operator++() {
        this->m_implement->Increment();
        return *this;
    }
    CRandomAccessIterator& operator--() {
        this->m_implement->Decrement();
        return *this;
    }
    // A negative n moves backwards, since n goes unchanged to Advance.
    CRandomAccessIterator& operator+=(int n) {
        this->m_implement->Advance(n);
        return *this;
    }
    CRandomAccessIterator& operator-=(int n) {
        this->m_implement->Retreat(n);
        return *this;
    }
    // Leaves this handle where it is. Each call clones the implementation twice, once for r and
    // once for the result, because += returns a reference that has to be copied. In a loop, += or
    // [] avoids these allocations.
    CRandomAccessIterator operator+(int n) const {
        CRandomAccessIterator r(*this);
        return r += n;
    }
    CRandomAccessIterator operator-(int n) const {
        CRandomAccessIterator r(*this);
        return r -= n;
    }
    // Counts elements from o to this handle: end() - begin() over three channels is 3. Both
    // handles need an implementation.
    int operator-(const CRandomAccessIterator& o) const {
        return this->m_implement->Distance(*o.m_implement);
    }
    // Returns a pointer, not a reference as a standard iterator would, so that an element that is
    // not a T can read as null. Test the result before using it.
    pointer operator[](int n) const { return this->m_implement->At(n); }
    // The comparison operator calls this virtual function, so a derived handle can change the
    // ordering by overriding it alone.
    virtual bool IsLess(const CRandomAccessIterator& o) const {
        return this->m_implement->IsLess(*o.m_implement);
    }
    bool operator<(const CRandomAccessIterator& o) const { return IsLess(o); }
};

// A std::vector<boost::shared_ptr<T>> mirrored through virtual operations.
template <class T>
class IStlSharedPtrVector {
public:
    using size_type = std::size_t;
    using value_type = boost::shared_ptr<T>;
    using iterator = CRandomAccessIterator<1, T>;
    using const_iterator = CRandomAccessIterator<0, T>;

    virtual ~IStlSharedPtrVector() = default;
    virtual void assign(size_type n, const value_type& value) = 0;
    virtual size_type size() const = 0;
    virtual size_type max_size() const = 0;
    virtual bool empty() const = 0;
    virtual size_type capacity() const = 0;
    virtual void resize(size_type n, const value_type& value) = 0;
    virtual void resize(size_type n) = 0;
    virtual void reserve(size_type n) = 0;
    virtual const_iterator begin() const = 0;
    virtual iterator begin() = 0;
    virtual const_iterator end() const = 0;
    virtual iterator end() = 0;
    virtual const_iterator rbegin() const = 0;
    virtual iterator rbegin() = 0;
    virtual const_iterator rend() const = 0;
    virtual iterator rend() = 0;
    // The raw pointers returned by front, back, operator[] and at do not keep the element alive.
    // Use get to hold an element beyond a change to the vector.
    virtual const T* front() const = 0;
    virtual T* front() = 0;
    virtual const T* back() const = 0;
    virtual T* back() = 0;
    virtual const T* operator[](size_type i) const = 0;
    virtual T* operator[](size_type i) = 0;
    virtual const T* at(size_type i) const = 0;
    virtual T* at(size_type i) = 0;
    virtual void set(size_type i, const value_type& value) = 0;
    virtual value_type get(size_type i) const = 0;
    virtual void clear() = 0;
    virtual void push_back(const value_type& value) = 0;
    virtual void pop_back() = 0;
    virtual void insert(iterator position, size_type n, const value_type& value) = 0;
    virtual iterator insert(iterator position, const value_type& value) = 0;
    virtual iterator erase(iterator first, iterator last) = 0;
    virtual iterator erase(iterator position) = 0;
};

// Implements the mirror over a vector of shared B pointers that the derived
// class supplies. Typed results come from a checked cast: an element that is
// not a T (or is empty) reads as null.
template <class B, class T>
class CStlSharedPtrVectorMixin : public IStlSharedPtrVector<T> {
public:
    using Base = IStlSharedPtrVector<T>;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;
    using typename Base::value_type;
    using Container = std::vector<boost::shared_ptr<B>>;
    using Policy = CSharedPtrContainerIteratorPolicyTyper<Container>;
    template <int K>
    using Implement = CRandomAccessIteratorImplement<K, T, Policy, IRandomAccessIterator<K, T>>;

    // Reported by max_size in place of the container's own limit, so it does not vary with the
    // platform. It is below 2147483647, so an index under it also fits the int that the handles
    // use for offsets.
    static constexpr size_type kMaxSize = 536870911;  // 0x1FFFFFFF

    // The mixin stores no elements itself. The derived class decides which vector it works on and
    // may switch to another one between calls, so a pointer obtained here should not be kept.
    virtual const Container* GetContainer() const = 0;
    virtual Container* GetContainer() = 0;

    void assign(size_type n, const value_type& value) override;
    size_type size() const override;
    size_type max_size() const override { return kMaxSize; }
    bool empty() const override { return size() == 0; }
    size_type capacity() const override;
    void resize(size_type n, const value_type& value) override;
    // Growing this way adds empty pointers, not channels: going from 2 elements to 4 leaves
    // indexes 2 and 3 reading as null until they are set. SetChannelCount is the call that creates
    // channels.
    void resize(size_type n) override { resize(n, value_type()); }
    void reserve(size_type n) override;
    const_iterator begin() const override;
    iterator begin() override;
    const_iterator end() const override;
    iterator end() override;
    const_iterator rbegin() const override { return const_iterator(); }
    iterator rbegin() override { return iterator(); }
    const_iterator rend() const override { return const_iterator(); }
    iterator rend() override { return iterator(); }
    const T* front() const override;
    T* front() override;
    const T* back() const override;
    T* back() override;
    const T* operator[](size_type i) const override;
    T* operator[](size_type i) override;
    const T* at(size_type i) const override;
    T* at(size_type i) override;
    void set(size_type i, const value_type& value) override;
    value_type get(size_type i) const override;
    void clear() override;
    void push_back(const value_type& value) override;
    void pop_back() override;
    void insert(iterator position, size_type n, const value_type& value) override;
    iterator insert(iterator position, const value_type& value) override;
    iterator erase(iterator first, iterator last) override;
    iterator erase(iterator position) override;

private:
    // Index of a handle made by this mixin over this container, or -1.
    std::ptrdiff_t IndexOf(const iterator& position) const;
    iterator MakeIterator(std::ptrdiff_t index);
    static void CheckLength(size_type n);
    static void CheckIndex(const Container* c, size_type i);
};

// The typed view of a wave of code N over a shared untyped collection.
template <BitDepthCode N>
class CTypedChannelCollection : public CStlSharedPtrVectorMixin<IChannel, CChannel<N>>,
                                public IChannelCollection {
public:
    using Mixin = CStlSharedPtrVectorMixin<IChannel, CChannel<N>>;
    using typename Mixin::Container;

    explicit CTypedChannelCollection(CWaveFormat kind);
    CTypedChannelCollection(const CTypedChannelCollection& other, bool deep);
    CTypedChannelCollection& operator=(const CTypedChannelCollection&) = delete;
    ~CTypedChannelCollection() override;

    // The result shares ownership, so the collection outlives this view for as long as the caller
    // holds the pointer.
    boost::shared_ptr<CChannelCollection> GetChannelCollection() const { return m_collection; }
    // Shares the given collection; no check of its channels. An empty pointer
    // is ignored, so the view always has a collection.
    void SetChannelCollection(boost::shared_ptr<CChannelCollection> collection) {
        // The forwarding members below dereference m_collection without a test, so an empty
        // pointer must never be stored. After a switch, handles made earlier still refer to the
        // vector of the previous collection.
        if (collection)
            m_collection = collection;
    }

    CTypedChannelCollection* Clone() const override {
        return new CTypedChannelCollection(*this, true);
    }
    bool IsEqual(const CObject& other) const override;
    // The factory of the shared collection makes the channels, not this view. If that factory
    // produces another sample format, the new channels read as null through the typed access.
    void SetChannelCount(int n) override { m_collection->SetChannelCount(n); }
    void Correct() override { m_collection->Correct(); }
    bool IsValid() const override { return m_collection->IsValid(); }
    bool IsConsistent() const override;
    bool IsStereo() const override { return m_collection->IsStereo(); }
    CWaveFormat GetWaveFormat() const override { return m_collection->GetWaveFormat(); }
    void SetRange(const CLocationRange& range) override { m_collection->SetRange(range); }
    CLocationRange GetRange() const override { return m_collection->GetRange(); }

    // The collection derives from its vector, so this is a plain upcast to the live channel list,
    // not a copy.
    const Container* GetContainer() const override { return m_collection.get(); }
    Container* GetContainer() override { return m_collection.get(); }

private:
    boost::shared_ptr<CChannelCollection> m_collection;
};

// Shares the collection and copies nothing, so the typed view may be destroyed while the result
// stays usable. An empty argument gives an empty result, which lets a caller pass on a failed
// typed call unchecked.
template <BitDepthCode N>
boost::shared_ptr<CChannelCollection> ToChannelCollection(
    const boost::shared_ptr<CTypedChannelCollection<N>>& c) {
    return c ? c->GetChannelCollection() : boost::shared_ptr<CChannelCollection>();
}

// These declarations keep each including file from instantiating the templates itself. The
// matching explicit definitions must therefore exist in the program for each code in the list, or
// linking fails.
#define KD_SL_EXTERN_COLLECTION(code)                                         \
    extern template class CStlSharedPtrVectorMixin<IChannel, CChannel<code>>; \
    extern template class CTypedChannelCollection<code>;
KD_SL_FOR_EACH_CODE(KD_SL_EXTERN_COLLECTION)
#undef KD_SL_EXTERN_COLLECTION

}  // namespace SL
