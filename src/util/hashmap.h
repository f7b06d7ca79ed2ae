// `hsh::HashMap` and `hsh::HashSet`: the front classes of `hsh::Hashtable` (util/hashtable.h,
// which states the layout, growth and order rules). They add no fields; a map stores
// std::pair<Key, Mapped> and adds the find-or-insert `operator[]`.
//
// Remember: references to stored elements stay valid until the element is erased, but
// iterators die at the next insert or operator[] on the table, even for a key already present.
#pragma once

#include <functional>
#include <tuple>
#include <utility>

#include "util/hash.h"
#include "util/hashtable.h"

namespace tarn {
namespace hsh {

template <class Key, class Mapped, class Hash = hsh::hash<Key>, class Equal = std::equal_to<Key>>
class HashMap : public Hashtable<std::pair<Key, Mapped>, GetKey_pair, Key, Hash, Equal> {
    using Base = Hashtable<std::pair<Key, Mapped>, GetKey_pair, Key, Hash, Equal>;

  public:
    using mapped_type = Mapped;
    using Base::Base;

    // The mapped value of k, inserted value-initialised when k is absent. The default is
    // built only on a miss. Runs the growth test first, so it invalidates iterators.
    Mapped& operator[](const Key& k) {
        this->maybe_grow();
        std::size_t i = this->bucket_of(k);
        if (auto* b = this->chain_find(i, k)) return b->value.second;
        auto* b = this->new_Bucket(std::piecewise_construct, std::forward_as_tuple(k),
                                   std::forward_as_tuple());
        this->link(i, b);
        return b->value.second;
    }
};

template <class Key, class Hash = hsh::hash<Key>, class Equal = std::equal_to<Key>>
class HashSet : public Hashtable<Key, GetKey_identity, Key, Hash, Equal> {
    using Base = Hashtable<Key, GetKey_identity, Key, Hash, Equal>;

  public:
    using Base::Base;
};

}  // namespace hsh
}  // namespace tarn
