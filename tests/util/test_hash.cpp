/*
 * Pins exact hash values for integers, enums, pointers and strings, the arithmetic of the mixing
 * helpers, and the reference counting of SharedPtr. The expected numbers are worked out by hand or
 * from the formula, so a change to a hash function shows up here before it disturbs table layouts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/hash.h"
#include "util/sharedptr.h"

namespace tarn {
namespace {

enum class Tag : std::int32_t { A = 3, Neg = -1 };

TEST(Hash, IntegersEnumsPointersStrings) {
    const std::uint64_t all = ~std::uint64_t{0};
    EXPECT_EQ(all, hsh::hash<int>()(-1));
    EXPECT_EQ(all, hsh::hash<long>()(-1L));
    EXPECT_EQ(0xFFFFFFFFu, hsh::hash<unsigned>()(0xFFFFFFFFu));
    EXPECT_EQ(3u, hsh::hash<Tag>()(Tag::A));
    EXPECT_EQ(0xFFFFFFFFu, hsh::hash<Tag>()(Tag::Neg));  // zero-extended

    int x = 0;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&x), hsh::hash<const int*>()(&x));

    EXPECT_EQ(0u, hsh::hash<const char*>()(""));
    // Each step is h * 5 + byte: 97, then 97 * 5 + 98 = 583, then 583 * 5 + 99 = 3014.
    EXPECT_EQ(3014u, hsh::hash<const char*>()("abc"));
    EXPECT_EQ(all - 127, hsh::hash<std::string>()("\x80"));  // bytes count as signed
    // The hash stops at the embedded NUL, so the trailing c adds nothing.
    EXPECT_EQ(5 * 97u + 98, hsh::hash<std::string>()(std::string("ab\0c", 4)));
}

TEST(Hash, CombineAndRotate) {
    auto pair_hash = [](int a, int b) {
        return hsh::rotl32(static_cast<std::uint64_t>(static_cast<std::int64_t>(a))) |
               static_cast<std::uint64_t>(static_cast<std::int64_t>(b));
    };
    // The sign-extended -1 sets the high half too, so it swamps whatever the first member put
    // there.
    EXPECT_EQ(~std::uint64_t{0}, pair_hash(0, -1));
    EXPECT_EQ((std::uint64_t{1} << 32) + 2, pair_hash(1, 2));
    EXPECT_EQ(0x89ABCDEF01234567u, hsh::rotl32(0x0123456789ABCDEFu));

    EXPECT_EQ(7u, hsh::combine(0, 7));
    std::uint64_t h = 100;
    // For h = 100 this is 100 ^ (6400 + 25 + 9) = 6470.
    std::uint64_t expect = h ^ ((h << 6) + (h >> 2) + 9);
    EXPECT_EQ(expect, hsh::combine(100, 9));
    std::vector<int> v = {9, 4};
    auto id = [](int e) { return e; };
    EXPECT_EQ(hsh::combine(hsh::combine(100, 9), 4),
              hsh::hash_sequence(100, v.begin(), v.end(), id));
    // An empty range returns the seed unchanged.
    EXPECT_EQ(0u, hsh::hash_sequence(0, v.end(), v.end(), id));
}

struct Node {
    static int alive;
    Node() { ++alive; }
    // Virtual because a Leaf is deleted through a Node pointer.
    virtual ~Node() { --alive; }
};
struct Leaf : Node {};
int Node::alive = 0;

TEST(SharedPtr, LastOwnerDeletes) {
    {
        SharedPtr<Node> a(new Leaf);
        EXPECT_EQ(1u, a.use_count());
        {
            SharedPtr<Node> b(a);
            SharedPtr<Node> c;
            c = b;
            EXPECT_EQ(3u, a.use_count());
            EXPECT_EQ(a.get(), c.get());
        }
        EXPECT_EQ(1u, a.use_count());
        SharedPtr<Node> d(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(1, Node::alive);
        // Self-assignment by the sole owner must not release the object on the way.
        d = d;
        EXPECT_EQ(1u, d.use_count());
        d.destroy();
        EXPECT_EQ(0, Node::alive);
        EXPECT_EQ(nullptr, d.get());
    }
    SharedPtr<Node> e(new Leaf);
    SharedPtr<Node> f(new Leaf);
    e = f;
    EXPECT_EQ(1, Node::alive);
}

}  // namespace
}  // namespace tarn
