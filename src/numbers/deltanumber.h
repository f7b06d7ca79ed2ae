// Delta-rationals for the simplex: r + k*delta with delta a positive infinitesimal, so that a
// strict bound x < c is held as the non-strict bound x <= (c, -1). Two further values,
// `plus_inf` and `minus_inf`, stand for absent bounds.
//
// A DNumber is one word: a pointer to a reference-counted `num_repr` cell (r, k, count) taken
// from a process-wide pool; copies share the cell. The low bit of the word marks the two
// infinities, which like the shared `zero` cell are never counted or freed. Values change only
// through assignment and `+=`; `+=` works in place when the target owns its cell alone
// (count below 2), otherwise it copies on write. `zero` has count 2, so it is never changed.
// Not reentrant (unsynchronized pool and counts).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "numbers/numbers.h"
#include "util/mempool.h"

namespace tarn {
namespace la {

class DNumber {
  public:
    struct num_repr {
        QNumber r;
        QNumber k;
        int refcount;

        constexpr num_repr(int r_, int k_, int count) : r(r_), k(k_), refcount(count) {}
        num_repr(const QNumber& r_, const QNumber& k_, int count) : r(r_), k(k_), refcount(count) {}

        // A pooled cell holding (r, k) with the given count; an int becomes the integer rational.
        template <class R, class K>
        static num_repr* alloc(const R& r, const K& k, int count) {
            return get_pool().alloc(QNumber(r), QNumber(k), count);
        }
    };

    static num_repr zero;
    static const DNumber plus_inf;
    static const DNumber minus_inf;

    // The pool of cells; it lives until the process ends, so static DNumbers may release
    // cells at any point of exit.
    static ObjectPool<num_repr>& get_pool() {
        static ObjectPool<num_repr>* pool = new ObjectPool<num_repr>(16384, 1.0f, 0);
        return *pool;
    }

    DNumber() noexcept : word(reinterpret_cast<std::uintptr_t>(&zero)) {}
    DNumber(const QNumber& r, const QNumber& k) : word(from_cell(num_repr::alloc(r, k, 1))) {}
    DNumber(const QNumber& r, int k) : word(from_cell(num_repr::alloc(r, k, 1))) {}
    DNumber(int r, int k) : word(from_cell(num_repr::alloc(r, k, 1))) {}
    // r + 0*delta.
    explicit DNumber(const QNumber& r) : word(from_cell(num_repr::alloc(r, 0, 1))) {}

    DNumber(const DNumber& o) noexcept : word(o.word) { share(); }
    DNumber(DNumber&& o) noexcept : word(o.word) {
        o.word = reinterpret_cast<std::uintptr_t>(&zero);
    }
    ~DNumber() { release(); }
    DNumber& operator=(const DNumber& o) noexcept {
        if (word != o.word) {
            o.share();
            release();
            word = o.word;
        }
        return *this;
    }
    DNumber& operator=(DNumber&& o) noexcept {
        std::uintptr_t w = word;
        word = o.word;
        o.word = w;
        return *this;
    }

    const QNumber& get_r() const { return cell()->r; }
    const QNumber& get_k() const { return cell()->k; }
    bool is_inf() const { return (word & kInfFlag) != 0; }

    // Part by part. An infinite operand gives an infinite result (the left one first); a
    // subtracted infinity changes sign.
    DNumber operator+(const DNumber& o) const;
    DNumber operator-(const DNumber& o) const;
    // -(r, k); the infinities swap.
    DNumber operator-() const;
    // (r*c, k*c); an infinity keeps its sign for c >= 0 and changes it for c < 0.
    DNumber operator*(const QNumber& c) const;
    DNumber& operator+=(const DNumber& o) {
        if (is_inf()) return *this;
        if (o.is_inf()) return *this = o;
        num_repr* c = cell();
        if (c->refcount < 2) {
            c->r += o.cell()->r;
            c->k += o.cell()->k;
            return *this;
        }
        return add_shared(o);
    }

    // *this += d * a, both parts; in place when the cell is owned alone, so a loop of these
    // makes no temporary cell. An infinite target stays unchanged; d must be finite.
    DNumber& add_mul(const DNumber& d, const QNumber& a);

    // Greatest integer not above r + k*delta; for finite values.
    QNumber floor() const;
    // "<r,k>", or "+INF" / "-INF".
    std::string to_str() const;

    friend int cmp(const DNumber& a, const DNumber& b);

  private:
    static constexpr std::uintptr_t kInfFlag = 1;

    static std::uintptr_t from_cell(num_repr* c) { return reinterpret_cast<std::uintptr_t>(c); }
    static DNumber adopt(num_repr* c) {
        DNumber d;
        d.word = from_cell(c);
        return d;
    }
    num_repr* cell() const { return reinterpret_cast<num_repr*>(word & ~kInfFlag); }
    bool is_plus_inf() const { return is_inf() && !cell()->r.is_zero(); }
    bool counted() const { return (word & kInfFlag) == 0 && cell() != &zero; }
    void share() const {
        if (counted()) ++cell()->refcount;
    }
    void release() {
        if (counted() && --cell()->refcount == 0) get_pool().free(cell());
    }
    DNumber& add_shared(const DNumber& o);
    static DNumber infinite(num_repr* c) {
        DNumber d;
        d.word = from_cell(c) | kInfFlag;
        return d;
    }

    std::uintptr_t word;
};

// Three-way comparison, r first, then k; minus_inf lies below and plus_inf above every
// finite value, and minus_inf < plus_inf. Equal words compare equal without reading values.
int cmp(const DNumber& a, const DNumber& b);
// The same order (the flag is kept for callers written against it).
inline int cmp(const DNumber& a, const DNumber& b, bool) { return cmp(a, b); }

inline bool operator==(const DNumber& a, const DNumber& b) { return cmp(a, b) == 0; }
inline bool operator!=(const DNumber& a, const DNumber& b) { return cmp(a, b) != 0; }
inline bool operator<(const DNumber& a, const DNumber& b) { return cmp(a, b) < 0; }
inline bool operator<=(const DNumber& a, const DNumber& b) { return cmp(a, b) <= 0; }
inline bool operator>(const DNumber& a, const DNumber& b) { return cmp(a, b) > 0; }
inline bool operator>=(const DNumber& a, const DNumber& b) { return cmp(a, b) >= 0; }

std::ostream& operator<<(std::ostream& os, const DNumber& d);

}  // namespace la
}  // namespace tarn
