#pragma once
// Sorted vectors of keyed elements, searched by binary search.
//
// The lists hold their elements through shared pointers: an element found
// under the owner's lock stays alive for its finder after the lock is
// released, even when another thread removes it from the list meanwhile.
// None of the operations takes a lock; the caller holds the lock of the
// structure that owns the list.
//
// Text keys compare byte-wise as unsigned bytes, shorter text first on a
// common prefix (std::string's own ordering); integer keys as numbers.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "nrv/Logger.h"

namespace BinarySearchVector {

template <typename K>
class ElementTemplate {
public:
    explicit ElementTemplate(K key) : m_key(std::move(key)) {}
    virtual ~ElementTemplate() = default;

    const K& key() const { return m_key; }

private:
    K m_key;
};

template <typename K, typename T = ElementTemplate<K>>
class List {
public:
    using Element = std::shared_ptr<T>;

    List() = default;
    virtual ~List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    // The position of the first element whose key is not smaller than `key`.
    std::size_t lowerBound(const K& key) const {
        auto position = std::lower_bound(m_elements.begin(), m_elements.end(), key,
                                         [](const Element& element, const K& sought) { return element->key() < sought; });
        return static_cast<std::size_t>(position - m_elements.begin());
    }

    Element find(const K& key) const {
        std::size_t position = lowerBound(key);
        if (position < m_elements.size() && m_elements[position]->key() == key) return m_elements[position];
        return nullptr;
    }

    bool contains(const K& key) const { return find(key) != nullptr; }

    // Inserts at the sorted position and returns it. When an element with the
    // same key is present nothing is inserted and its position is returned.
    // A null element is refused with position 0.
    unsigned add(Element element) {
        if (!element) {
            NRV_LOG_ERROR("Cannot add NULL object to list");
            return 0;
        }
        std::size_t position = lowerBound(element->key());
        if (position < m_elements.size() && m_elements[position]->key() == element->key())
            return static_cast<unsigned>(position);
        m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(position), std::move(element));
        return static_cast<unsigned>(position);
    }

    // Takes the element out of the list; false when no element has the key.
    bool remove(const K& key) {
        std::size_t position = lowerBound(key);
        if (position >= m_elements.size() || !(m_elements[position]->key() == key)) return false;
        m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(position));
        return true;
    }

    // Puts the element in, replacing an element with the same key.
    void replace(Element element) {
        if (!element) return;
        std::size_t position = lowerBound(element->key());
        if (position < m_elements.size() && m_elements[position]->key() == element->key())
            m_elements[position] = std::move(element);
        else
            m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(position), std::move(element));
    }

    std::size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    const Element& at(std::size_t index) const { return m_elements.at(index); }
    void clear() { m_elements.clear(); }

    typename std::vector<Element>::const_iterator begin() const { return m_elements.begin(); }
    typename std::vector<Element>::const_iterator end() const { return m_elements.end(); }

private:
    std::vector<Element> m_elements;
};

}  // namespace BinarySearchVector

namespace BinarySearchVectorRange {

// A range of keys keyed by its first one; `last` is inclusive.
template <typename K>
class ElementTemplate : public BinarySearchVector::ElementTemplate<K> {
public:
    ElementTemplate(K first, K last) : BinarySearchVector::ElementTemplate<K>(first), m_last(last) {}

    const K& first() const { return this->key(); }
    const K& last() const { return m_last; }

private:
    K m_last;
};

// Ranges sorted by their first key.
template <typename K, typename T = ElementTemplate<K>>
class List : public BinarySearchVector::List<K, T> {};

}  // namespace BinarySearchVectorRange
