/*
 * Keeps one raw pointer together with how it must be deleted; the array flag moves with the
 * pointer through moves and reset(), so whichever AutoPtr ends up holding it uses the matching
 * delete or delete[].
 */
#pragma once
// Owning pointer of the base library: deletes its object on destruction, as
// an array when the array flag is set. Not copyable; ownership moves with
// release()/reset().
#include <cstddef>

namespace NRV {

template <typename T>
class AutoPtr {
public:
    explicit AutoPtr(T* pointer = nullptr, bool isArray = false) : m_pointer(pointer), m_isArray(isArray) {}
    ~AutoPtr() { destroy(); }
    AutoPtr(const AutoPtr&) = delete;
    AutoPtr& operator=(const AutoPtr&) = delete;
    // The source is left null, so its destructor deletes nothing.
    AutoPtr(AutoPtr&& other) noexcept : m_pointer(other.m_pointer), m_isArray(other.m_isArray) { other.m_pointer = nullptr; }
    AutoPtr& operator=(AutoPtr&& other) noexcept {
        // Guards against self-move, where destroy() would free the object and leave this AutoPtr
        // null.
        if (this != &other) {
            destroy();
            m_pointer = other.m_pointer;
            m_isArray = other.m_isArray;
            other.m_pointer = nullptr;
        }
        return *this;
    }

    T* get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    T& operator*() const { return *m_pointer; }
    T& operator[](std::size_t index) const { return m_pointer[index]; }
    bool isNull() const { return m_pointer == nullptr; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // The caller takes over deletion and must match the array flag, which is not returned.
    T* release() {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }
    void reset(T* pointer = nullptr, bool isArray = false) {
        // Resetting to the pointer already held keeps it and its flag as they are instead of
        // deleting it.
        if (pointer == m_pointer) return;
        destroy();
        m_pointer = pointer;
        m_isArray = isArray;
    }

private:
    void destroy() {
        if (m_isArray) delete[] m_pointer;
        else delete m_pointer;
        m_pointer = nullptr;
    }
    T* m_pointer;
    bool m_isArray;
};

}  // namespace NRV
