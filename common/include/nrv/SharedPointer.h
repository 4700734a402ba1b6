#pragma once
// Reference-counted pointer of the base library: copies share one object and
// the last one released deletes it (as an array when the array flag is set).
// The count is a plain integer, not atomic: every copy of one object must be
// used by one thread only.
#include <cstddef>
#include <utility>

namespace NRV {

template <typename T>
class SharedPointer {
public:
    SharedPointer() : m_pointer(nullptr), m_count(nullptr), m_isArray(false) {}
    explicit SharedPointer(T* pointer, bool isArray = false)
        : m_pointer(pointer), m_count(pointer != nullptr ? new long(1) : nullptr), m_isArray(isArray) {}
    SharedPointer(const SharedPointer& other)
        : m_pointer(other.m_pointer), m_count(other.m_count), m_isArray(other.m_isArray) {
        if (m_count != nullptr) ++*m_count;
    }
    SharedPointer& operator=(const SharedPointer& other) {
        SharedPointer copy(other);
        swap(copy);
        return *this;
    }
    ~SharedPointer() { release(); }

    // Gives up this handle's share; the object goes when it was the last.
    void release() {
        if (m_count != nullptr && --*m_count == 0) {
            if (m_isArray) delete[] m_pointer;
            else delete m_pointer;
            delete m_count;
        }
        m_pointer = nullptr;
        m_count = nullptr;
        m_isArray = false;
    }

    void swap(SharedPointer& other) {
        std::swap(m_pointer, other.m_pointer);
        std::swap(m_count, other.m_count);
        std::swap(m_isArray, other.m_isArray);
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    bool isNull() const { return m_pointer == nullptr; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // How many handles share the object (0 for an empty handle).
    long useCount() const { return m_count != nullptr ? *m_count : 0; }

private:
    T* m_pointer;
    long* m_count;
    bool m_isArray;
};

}  // namespace NRV
