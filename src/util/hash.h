// Hash functors of the own hash tables and the helpers key owners build theirs from.
//
// A table's bucket is hash(key) modulo its prime bucket count, so these formulas decide the
// iteration order of every table; they are fixed. Integers hash by value, object pointers by
// address, strings by h = 5h + c. Owners of key types add their functors beside the type:
// a `hsh::hash<T>` specialization (for instance `hsh::hash<Term_ const*>` returns the term's
// id, declared in the terms layer), a `Hasher<T>` specialization used with T's own ==, or a
// `*_hash_eq` class serving as both hash and equality. This header knows no solver types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace tarn {

// Hash functor of record-like key types; each key type supplies its specialization.
template <class T>
struct Hasher;

namespace hsh {

// Exchanges the two 32-bit halves of x.
inline constexpr std::uint64_t rotl32(std::uint64_t x) { return (x << 32) | (x >> 32); }

// One step of a sequence hash.
inline constexpr std::uint64_t combine(std::uint64_t h, std::uint64_t x) {
    return h ^ ((h << 6) + (h >> 2) + x);
}

// Sequence hash: start, then combine(h, value(e)) for each element in order.
template <class It, class ValueOf>
std::uint64_t hash_sequence(std::uint64_t start, It first, It last, ValueOf value) {
    std::uint64_t h = start;
    for (; first != last; ++first) h = combine(h, static_cast<std::uint64_t>(value(*first)));
    return h;
}

// h = 5h + c over the bytes (taken as signed) up to the first NUL.
inline std::uint64_t string_hash(const char* s) {
    std::uint64_t h = 0;
    for (; *s; ++s) h = h * 5 + static_cast<std::uint64_t>(static_cast<signed char>(*s));
    return h;
}

// The same over at most n bytes, still stopping at a NUL.
inline std::uint64_t string_hash(const char* s, std::size_t n) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < n && s[i]; ++i) {
        h = h * 5 + static_cast<std::uint64_t>(static_cast<signed char>(s[i]));
    }
    return h;
}

namespace detail {
template <class T, class = void>
struct enum_hash {};
// Enumerations hash to their value zero-extended from the underlying width.
template <class T>
struct enum_hash<T, std::enable_if_t<std::is_enum<T>::value>> {
    std::size_t operator()(T v) const {
        using U = std::make_unsigned_t<std::underlying_type_t<T>>;
        return static_cast<std::size_t>(static_cast<U>(v));
    }
};
}  // namespace detail

// Primary template: enumerations only; every other key type needs a specialization.
template <class T>
struct hash : detail::enum_hash<T> {};

// Signed integers are sign-extended, unsigned ones zero-extended, to 64 bits.
#define TARN_HSH_INTEGRAL(T)                                                                     \
    template <>                                                                                  \
    struct hash<T> {                                                                             \
        std::size_t operator()(T v) const {                                                      \
            using W = std::conditional_t<std::is_signed<T>::value, std::int64_t, std::uint64_t>; \
            return static_cast<std::size_t>(static_cast<W>(v));                                  \
        }                                                                                        \
    };
TARN_HSH_INTEGRAL(bool)
TARN_HSH_INTEGRAL(char)
TARN_HSH_INTEGRAL(signed char)
TARN_HSH_INTEGRAL(unsigned char)
TARN_HSH_INTEGRAL(short)
TARN_HSH_INTEGRAL(unsigned short)
TARN_HSH_INTEGRAL(int)
TARN_HSH_INTEGRAL(unsigned int)
TARN_HSH_INTEGRAL(long)
TARN_HSH_INTEGRAL(unsigned long)
TARN_HSH_INTEGRAL(long long)
TARN_HSH_INTEGRAL(unsigned long long)
#undef TARN_HSH_INTEGRAL

// Object pointers hash by address.
template <class T>
struct hash<T*> {
    std::size_t operator()(T* p) const { return reinterpret_cast<std::uintptr_t>(p); }
};

// C strings hash by content; tables pair them with a strcmp-based equality.
template <>
struct hash<const char*> {
    std::size_t operator()(const char* s) const { return string_hash(s); }
};
template <>
struct hash<char*> {
    std::size_t operator()(const char* s) const { return string_hash(s); }
};

// Stops at the first NUL: strings differing only after one collide but stay distinct keys.
template <>
struct hash<std::string> {
    std::size_t operator()(const std::string& s) const { return string_hash(s.data(), s.size()); }
};

}  // namespace hsh
}  // namespace tarn
