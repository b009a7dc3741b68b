// Closed vocabularies: value tables, ranged numbers and enumeration values.
//
// An enumeration type T derives from GT::CEnumeration<T>, offers the three
// constructors (default, from int, from name; `using
// GT::CEnumeration<T>::CEnumeration;` gives the last two) and supplies its
// value-to-name table through a static member function
//
//     static const GT::CStringTable& GetStringTable();
//
// which should return a function-local static, so that the table exists
// before any named constant of T is built, whatever the order in which the
// translation units are initialised.
#pragma once

#include <boost/mpl/empty_base.hpp>

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace GT {

// Rows of (key, value) whose last row is the default: every lookup that finds
// nothing answers with it. Tables are small and searched linearly.
template <class K, class V>
class CPairTable {
public:
    typedef std::pair<K, V> Row;
    typedef std::vector<Row> Rows;

    CPairTable(const Rows& rows, const Row& defaultRow) { CPairTable::Assign(rows, defaultRow); }

    virtual void Assign(const Rows& rows, const Row& defaultRow) {
        Rows copy(rows);
        copy.push_back(defaultRow);
        m_rows.swap(copy);
    }

    int IndexOfKey(const K& key) const {
        const int n = GetRowCount();
        if (n < 2) {
            return 0;
        }
        for (int i = 0; i < n - 1; ++i) {
            if (m_rows[i].first == key) {
                return i;
            }
        }
        return n - 1;
    }

    int IndexOfValue(const V& value) const {
        const int n = GetRowCount();
        if (n < 2) {
            return 0;
        }
        for (int i = 0; i < n - 1; ++i) {
            if (m_rows[i].second == value) {
                return i;
            }
        }
        return n - 1;
    }

    const V& GetValue(const K& key) const { return m_rows[IndexOfKey(key)].second; }
    K GetKey(const V& value) const { return m_rows[IndexOfValue(value)].first; }

    // Number of rows, the default row included (at least 1).
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    const Row& GetRow(int index) const { return m_rows[index]; }
    const Rows& GetRows() const { return m_rows; }

    // Not virtual: tables are never deleted through a base pointer.
    ~CPairTable() = default;
    CPairTable(const CPairTable&) = default;
    CPairTable& operator=(const CPairTable&) = default;

private:
    Rows m_rows;
};

// The value-to-name table of one enumeration type; its default row is
// (-1, ""), and a listed value is one whose name is not empty.
class CStringTable : public CPairTable<int, std::string> {
public:
    typedef CPairTable<int, std::string> Base;

    explicit CStringTable(const Rows& rows, const Row& defaultRow = Row(-1, std::string()))
        : Base(rows, defaultRow) {}
    CStringTable(const CStringTable&) = default;
    CStringTable& operator=(const CStringTable&) = default;
    ~CStringTable() = default;

    void Assign(const Rows& rows, const Row& defaultRow) override {
        Base::Assign(rows, defaultRow);
    }
};

class IValueDescription {
public:
    virtual ~IValueDescription() = default;
};

// Iterator interface; B is an empty base that only shapes the hierarchy.
template <class T, class B = boost::mpl::empty_base>
class IIterator : public B {
public:
    virtual ~IIterator() = default;
    virtual bool HasNext() = 0;
    virtual T Next() = 0;
};

template <class T>
class IRangedNumberDescription : public IValueDescription {
public:
    ~IRangedNumberDescription() override = default;
    virtual T GetMinimum() const = 0;
    virtual T GetMaximum() const = 0;
    virtual bool IsEnumerable() const = 0;
    virtual std::unique_ptr<IIterator<T, boost::mpl::empty_base>> CreateIterator() const = 0;
    virtual std::string ToString(T value) const = 0;
};

// Describes the values of one enumeration type through its table (not owned).
// Minimum and maximum are table positions (first and last listed row), not
// numeric extremes.
class CEnumerationDescription : public IRangedNumberDescription<int> {
public:
    class CIterator : public IIterator<int, boost::mpl::empty_base> {
    public:
        explicit CIterator(const CStringTable* table) : m_table(table) {}
        bool HasNext() override { return m_index < m_table->GetRowCount() - 1; }
        int Next() override { return m_table->GetRow(m_index++).first; }

    private:
        const CStringTable* m_table;
        int m_index = 0;
    };

    explicit CEnumerationDescription(const CStringTable* table) : m_table(table) {}

    int GetMinimum() const override {
        return m_table->GetRowCount() < 2 ? 0 : m_table->GetRow(0).first;
    }
    int GetMaximum() const override {
        const int n = m_table->GetRowCount();
        return n < 2 ? 0 : m_table->GetRow(n - 2).first;
    }
    bool IsEnumerable() const override { return true; }
    std::unique_ptr<IIterator<int, boost::mpl::empty_base>> CreateIterator() const override {
        return std::unique_ptr<IIterator<int, boost::mpl::empty_base>>(new CIterator(m_table));
    }
    std::string ToString(int value) const override { return m_table->GetValue(value); }

private:
    const CStringTable* m_table;
};

template <class T>
class IRangedNumber {
public:
    // Thrown by value when a value outside the description is requested.
    struct CError {
        T minimum;
        T maximum;
    };

    virtual ~IRangedNumber() = default;
    virtual std::unique_ptr<IRangedNumber> Create(T value) const = 0;
    virtual IRangedNumber& Assign(const IRangedNumber& other) = 0;
    virtual T GetValue() const = 0;
    virtual std::string ToString() const { return GetDescription().ToString(GetValue()); }
    virtual const IRangedNumberDescription<T>& GetDescription() const = 0;
    // Tests the argument, not the object's own value.
    virtual bool IsValid(T value) const = 0;

protected:
    IRangedNumber() = default;
    IRangedNumber(const IRangedNumber&) = default;
    IRangedNumber& operator=(const IRangedNumber&) = default;
};

template <class T>
class IEnumeration : public IRangedNumber<T> {
public:
    using IRangedNumber<T>::Create;
    virtual std::unique_ptr<IEnumeration> Create(const std::string& name) const = 0;

protected:
    IEnumeration() = default;
    IEnumeration(const IEnumeration&) = default;
    IEnumeration& operator=(const IEnumeration&) = default;
};

// A value of enumeration type T: holds, from construction on, a value that
// T's table lists. See the top of this file for what T must supply.
template <class T>
class CEnumeration : public IEnumeration<int> {
public:
    typedef IRangedNumber<int>::CError CError;

    // The first listed value; never throws.
    CEnumeration() : m_value(Description().GetMinimum()) {}

    // Throws CError when the table does not list the value.
    explicit CEnumeration(int value) : m_value(value) { Validate(); }

    // Throws CError when the table does not list the name (names are
    // case-sensitive).
    explicit CEnumeration(const std::string& name) : m_value(T::GetStringTable().GetKey(name)) {
        Validate();
    }

    CEnumeration(const CEnumeration&) = default;
    CEnumeration& operator=(const CEnumeration&) = default;
    ~CEnumeration() override = default;

    std::unique_ptr<IRangedNumber<int>> Create(int value) const override {
        return std::unique_ptr<IRangedNumber<int>>(new T(value));
    }

    std::unique_ptr<IEnumeration<int>> Create(const std::string& name) const override {
        return std::unique_ptr<IEnumeration<int>>(new T(name));
    }

    // Copies only from a value of the same enumeration type; anything else
    // is ignored.
    IRangedNumber<int>& Assign(const IRangedNumber<int>& other) override {
        if (&other != this) {
            if (const CEnumeration* same = dynamic_cast<const CEnumeration*>(&other)) {
                m_value = same->m_value;
            }
        }
        return *this;
    }

    int GetValue() const override { return m_value; }

    const CEnumerationDescription& GetDescription() const override { return Description(); }

    bool IsValid(int value) const override { return !T::GetStringTable().GetValue(value).empty(); }

    bool operator==(const CEnumeration& other) const {
        return this == &other || m_value == other.m_value;
    }
    bool operator!=(const CEnumeration& other) const { return !(*this == other); }

    // The one description of T, created on first use and kept until exit.
    static const CEnumerationDescription& Description() {
        static const CEnumerationDescription description(&T::GetStringTable());
        return description;
    }

private:
    void Validate() const {
        if (T::GetStringTable().GetValue(m_value).empty()) {
            const CEnumerationDescription& description = Description();
            throw CError{description.GetMinimum(), description.GetMaximum()};
        }
    }

    int m_value;
};

}  // namespace GT
