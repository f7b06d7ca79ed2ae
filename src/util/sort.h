// The system's own in-place sort. Its result, including the order of equivalent elements, is
// a fixed function of the input order and the comparator, and learnt-clause literal order,
// substitution order and printed orders depend on it, so the constants (15, 32) and the tie
// rules below must not change. Only `sortimpl::sort` is for callers; `do_sort` alone leaves
// blocks of up to 15 elements unsorted.
//
// Ranges above 15 elements are partitioned around a median-of-three pivot for at most 32
// levels (heap sort beyond that), then one insertion pass finishes; up to 15 elements are
// selection-sorted. `lt` should be a strict weak order; any other comparator still reads only
// inside the range and leaves a permutation. Nothing is allocated and the recursion is bounded
// by the depth limit.
#pragma once

#include <cstddef>
#include <utility>

namespace tarn {
namespace sortimpl {

constexpr std::size_t small_sort_limit = 15;
constexpr int depth_limit = 32;

namespace detail {

// Moves v down from hole h in a max-heap (under lt) of L elements: between equivalent
// children the right one moves up, and v stops below a parent equivalent to it.
template <class T, class Lt>
void sift(T* a, std::size_t h, std::size_t L, T v, Lt& lt) {
    const std::size_t top = h;
    while (h < (L - 1) / 2) {
        std::size_t c = 2 * h + 2;
        if (lt(a[c], a[c - 1])) --c;
        a[h] = std::move(a[c]);
        h = c;
    }
    if (L % 2 == 0 && h == (L - 2) / 2) {
        a[h] = std::move(a[2 * h + 1]);
        h = 2 * h + 1;
    }
    while (h > top && lt(a[(h - 1) / 2], v)) {
        a[h] = std::move(a[(h - 1) / 2]);
        h = (h - 1) / 2;
    }
    a[h] = std::move(v);
}

template <class T, class Lt>
void heap_sort(T* a, std::size_t L, Lt& lt) {
    for (std::size_t p = (L - 2) / 2 + 1; p-- > 0;) {
        T v = std::move(a[p]);
        sift(a, p, L, std::move(v), lt);
    }
    for (std::size_t k = L - 1; k >= 1; --k) {
        T v = std::move(a[k]);
        a[k] = std::move(a[0]);
        sift(a, 0, k, std::move(v), lt);
    }
}

template <class T, class Lt>
void selection_sort(T* a, std::size_t n, Lt& lt) {
    if (n < 2) return;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        std::size_t m = i;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (lt(a[j], a[m])) m = j;
        }
        if (m != i) {
            using std::swap;
            swap(a[i], a[m]);
        }
    }
}

template <class T, class Lt>
void insertion_pass(T* a, std::size_t n, Lt& lt) {
    for (std::size_t k = 1; k < n; ++k) {
        if (!lt(a[k], a[k - 1])) continue;
        T v = std::move(a[k]);
        std::size_t m = k;
        do {
            a[m] = std::move(a[m - 1]);
            --m;
        } while (m > 0 && lt(v, a[m - 1]));
        a[m] = std::move(v);
    }
}

}  // namespace detail

// Partitioning stage: leaves consecutive blocks, each sorted or of at most 15 elements, with
// no element before (under lt) an element of an earlier block.
template <class T, class Lt>
void do_sort(T* a, std::size_t n, Lt lt, int depth) {
    while (n > small_sort_limit) {
        if (depth == 0) {
            detail::heap_sort(a, n, lt);
            return;
        }
        const T& x = a[0];
        const T& y = a[n / 2];
        const T& z = a[n - 1];
        const T* p;
        if (lt(x, y)) {
            p = lt(y, z) ? &y : (lt(x, z) ? &z : &x);
        } else {
            p = lt(x, z) ? &x : (lt(y, z) ? &z : &y);
        }
        const T pivot = *p;
        // Under a strict weak order the pivot value and each exchange stop the scans inside
        // the range; the bounds only matter for a comparator that is not one (some orders of
        // the model's representatives), which then gets some permutation.
        std::size_t i = 0, j = n - 1;
        for (;;) {
            while (i < n - 1 && lt(a[i], pivot)) ++i;
            while (j > 0 && lt(pivot, a[j])) --j;
            if (i >= j) break;
            using std::swap;
            swap(a[i], a[j]);
            ++i;
            --j;
        }
        --depth;
        do_sort(a, i, lt, depth);
        a += i;
        n -= i;
    }
}

template <class T, class Lt>
void sort(T* a, std::size_t n, Lt lt) {
    if (n > small_sort_limit) {
        do_sort(a, n, lt, depth_limit);
        detail::insertion_pass(a, n, lt);
    } else {
        detail::selection_sort(a, n, lt);
    }
}

}  // namespace sortimpl
}  // namespace tarn
