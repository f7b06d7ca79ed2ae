// Allocation helpers that never return null, and `ReallocVector`, a growable array of plain
// values kept in realloc'ed storage (the SAT engine's watch and occurrence lists).
//
// Exhaustion surfaces as std::bad_alloc from every path here; a failed growth leaves the old
// storage and the vector's fields untouched. `ReallocVector` keeps `data`, `size` and
// `capacity` public because its hottest users read and write them directly; it only holds
// trivially copyable T, moved as raw bytes by realloc.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace tarn {

// malloc of n values of T (n == 0 asks for one byte); never null.
template <class T>
T* xmalloc(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = n * sizeof(T);
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

// realloc of p (null allowed) to n values of T (n == 0 asks for one byte); never null.
// On failure p stays valid and owned by the caller.
template <class T>
T* xrealloc(T* p, std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = n * sizeof(T);
    void* q = std::realloc(static_cast<void*>(p), bytes ? bytes : 1);
    if (!q) throw std::bad_alloc();
    return static_cast<T*>(q);
}

template <class T>
class ReallocVector {
    static_assert(std::is_trivially_copyable<T>::value,
                  "ReallocVector moves its elements as raw bytes");

  public:
    T* data = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;

    ReallocVector() = default;

    // The copy gets exactly max(size, 2) slots, not the source's capacity.
    ReallocVector(const ReallocVector& other) {
        if (other.size == 0) return;
        std::size_t cap = other.size < 2 ? 2 : other.size;
        data = xmalloc<T>(cap);
        std::memcpy(static_cast<void*>(data), other.data, other.size * sizeof(T));
        size = other.size;
        capacity = cap;
    }

    ReallocVector(ReallocVector&& other) noexcept
        : data(other.data), size(other.size), capacity(other.capacity) {
        other.data = nullptr;
        other.size = other.capacity = 0;
    }

    ReallocVector& operator=(const ReallocVector& other) {
        if (this != &other) {
            ReallocVector tmp(other);
            swap(tmp);
        }
        return *this;
    }

    ReallocVector& operator=(ReallocVector&& other) noexcept {
        swap(other);
        return *this;
    }

    ~ReallocVector() { std::free(data); }

    void swap(ReallocVector& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
    }

    T& operator[](std::size_t i) {
        assert(i < size);
        return data[i];
    }
    const T& operator[](std::size_t i) const {
        assert(i < size);
        return data[i];
    }

    bool empty() const { return size == 0; }
    T* begin() { return data; }
    T* end() { return data + size; }
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
    T& back() {
        assert(size > 0);
        return data[size - 1];
    }
    void pop_back() {
        assert(size > 0);
        --size;
    }
    // Forgets the elements; the storage stays.
    void clear() { size = 0; }

    void push_back(const T& v) {
        if (size == capacity) {
            T copy = v;  // v may live in the storage that realloc moves
            grow_storage(next_capacity(capacity));
            data[size++] = copy;
            return;
        }
        data[size++] = v;
    }

    // Shrinking only lowers `size`; growing zero-fills the new elements.
    void resize(std::size_t k) {
        if (k <= size) {
            size = k;
            return;
        }
        reserve_for(k);
        std::memset(static_cast<void*>(data + size), 0, (k - size) * sizeof(T));
        size = k;
    }

    // As resize, but new elements are set to `fill`.
    void resize(std::size_t k, const T& fill) {
        if (k <= size) {
            size = k;
            return;
        }
        T copy = fill;
        reserve_for(k);
        for (std::size_t i = size; i < k; ++i) data[i] = copy;
        size = k;
    }

    // Growth step of one append: 0 and 1 go to 2, then (3c + 1) / 2.
    static std::size_t next_capacity(std::size_t c) {
        std::size_t n = 3 * c + 1;
        return n > 5 ? n / 2 : 2;
    }

  private:
    void grow_storage(std::size_t cap) {
        data = xrealloc(data, cap);
        capacity = cap;
    }

    void reserve_for(std::size_t k) {
        if (k <= capacity) return;
        std::size_t c = capacity;
        if (c == 0) {
            c = k < 2 ? 2 : k;
        } else {
            while (c < k) c = next_capacity(c);
        }
        grow_storage(c);
    }
};

}  // namespace tarn
