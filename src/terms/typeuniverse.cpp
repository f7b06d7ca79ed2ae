/*
 * Interns sorts through one scratch key: a request fills the probe, looks it up by content and
 * copies it into a new type only on a miss. Hash and equality look one level deep, which relies on
 * components being interned themselves. A withdrawn type moves from the interning table to a
 * second set, so its address stays valid until gc or the destructor frees it. Subtype tests climb
 * the child-to-parent table, then compare components.
 */
#include "terms/typeuniverse.h"

#include <ostream>
#include <utility>

namespace tarn {

const std::string& Type::get_name() const {
    if (!components.empty()) {
        throw TypeUniverse::error("Not a simple type!");
    }
    return name;
}

Type const* Type::get_component(std::size_t i) const {
    if (components.empty()) {
        throw TypeUniverse::error(to_str() + " is a simple type");
    }
    if (i >= components.size()) {
        throw TypeUniverse::error(to_str() + " has not enough components");
    }
    return components[i];
}

std::string Type::to_str() const {
    if (!name.empty()) {
        return name;
    }
    return "T(" + std::to_string(id) + ")";
}

std::ostream& operator<<(std::ostream& out, Type const* t) { return out << t->to_str(); }

// Component ids are folded in order, so a compound type can be hashed only while its components
// are still allocated.
std::size_t TypeUniverse::Type_hash::operator()(Type const* t) const {
    if (t->components.empty()) {
        return hsh::string_hash(t->name.c_str());
    }
    std::uint64_t h = 0;
    for (Type const* c : t->components) {
        h = hsh::combine(h, c->id);
    }
    return h;
}

bool TypeUniverse::Type_eq::operator()(Type const* a, Type const* b) const {
    if (a->components.empty() != b->components.empty()) {
        return false;
    }
    if (a->components.empty()) {
        return a->name == b->name;
    }
    return a->components == b->components;
}

TypeUniverse::TypeUniverse() : application_type(1, "->", {}), probe(0, std::string(), {}) {}

TypeUniverse::~TypeUniverse() {
    for (Type const* t : types) {
        delete t;
    }
    for (Type const* t : removed) {
        delete t;
    }
}

// The key is the shared probe, so its content is copied and its own address never enters the
// table.
Type const* TypeUniverse::intern(Type* key) {
    auto it = types.find(key);
    if (it != types.end()) {
        return *it;
    }
    Type* t = new Type(next_id, key->name, key->components);
    ++next_id;
    types.insert(t);
    return t;
}

Type const* TypeUniverse::make_type(const std::string& name) {
    // Leftover components would make the key a compound one, for which hash and equality ignore
    // the name.
    probe.components.clear();
    probe.name = name;
    return intern(&probe);
}

Type const* TypeUniverse::make_type(const std::vector<Type const*>& components) {
    // A name left by an earlier lookup would not affect the search, but intern would copy it into
    // the new type and to_str would print it instead of the id.
    probe.name.clear();
    probe.components = components;
    return intern(&probe);
}

Type const* TypeUniverse::find_type(const std::string& name) const {
    probe.components.clear();
    probe.name = name;
    auto it = types.find(&probe);
    return it == types.end() ? nullptr : *it;
}

Type const* TypeUniverse::make_type(std::initializer_list<Type const*> components) {
    probe.name.clear();
    probe.components.assign(components.begin(), components.end());
    return intern(&probe);
}

void TypeUniverse::set_subtype(Type const* super, Type const* sub) {
    if (super == &application_type || sub == &application_type) {
        throw error("the special application type can't occur in the subtype relation");
    }
    if (supertypes.find(sub) != supertypes.end()) {
        throw error(sub->to_str() + " is already a subtype of another type");
    }
    // The test is reflexive, so super == sub is refused too. Keeping cycles out is what lets the
    // climb in is_subtype end.
    if (is_subtype(super, sub)) {
        throw error(super->to_str() + " is a subtype of " + sub->to_str());
    }
    supertypes[sub] = super;
}

bool TypeUniverse::is_subtype(Type const* a, Type const* b) const {
    if (a == b) {
        return true;
    }
    // Compound types compare position by position; an explicit stack keeps deep sorts off the
    // machine stack.
    std::vector<std::pair<Type const*, Type const*>> pending;
    // Each round settles one pair: a climbs its parents towards b, and failing that the pair is
    // replaced by its component pairs. With Int below Real, (Int, Int) against (Int, Real) pushes
    // two pairs; the first is equal, the second climbs from Int to Real, and the empty stack gives
    // true.
    for (;;) {
        bool ok = (a == b);
        if (!ok) {
            if (!supertypes.empty()) {
                for (auto it = supertypes.find(a); it != supertypes.end();
                     it = supertypes.find(a)) {
                    a = it->second;
                    if (a == b) {
                        ok = true;
                        break;
                    }
                }
            }
            if (!ok) {
                // After the climb, a is the topmost ancestor, so its components are compared and
                // not those of the type the climb began with.
                if (a->components.empty() || a->components.size() != b->components.size()) {
                    return false;
                }
                // Pushed in reverse so that the first component is tested first.
                for (std::size_t i = a->components.size(); i-- > 0;) {
                    pending.emplace_back(a->components[i], b->components[i]);
                }
            }
        }
        if (pending.empty()) {
            return true;
        }
        a = pending.back().first;
        b = pending.back().second;
        pending.pop_back();
    }
}

void TypeUniverse::set_permanent(Type const* t) {
    if (t != &application_type) {
        const_cast<Type*>(t)->permanent = true;
    }
}

void TypeUniverse::remove_type(Type const* t) {
    if (t == &application_type || t->permanent) {
        return;
    }
    removed.insert(t);
    auto it = types.find(t);
    // The table finds by content: if t was withdrawn before and its content interned again, the
    // hit is another type, which must stay.
    if (it != types.end() && *it == t) {
        types.erase(t);
    }
    supertypes.erase(t);
}

// The permanent flag is not read here, so a built-in type survives only when keep lists it.
std::size_t TypeUniverse::gc(const hsh::HashSet<Type const*>& keep) {
    std::uint64_t max_kept = 1;
    hsh::HashSet<Type const*> dead;
    std::vector<Type const*> unlinked;
    for (Type const* t : types) {
        if (keep.find(t) != keep.end()) {
            max_kept = t->id > max_kept ? t->id : max_kept;
        } else {
            unlinked.push_back(t);
        }
    }
    // Hashing a compound type reads its components' ids: all are still allocated here.
    for (Type const* t : unlinked) {
        types.erase(t);
        supertypes.erase(t);
        dead.insert(t);
    }
    for (Type const* t : removed) {
        if (keep.find(t) != keep.end()) {
            max_kept = t->id > max_kept ? t->id : max_kept;
        } else {
            dead.insert(t);
        }
    }
    for (Type const* t : dead) {
        removed.erase(t);
    }
    // Ids above the largest kept one are handed out again, while gaps below it stay: keeping 2, 3
    // and 7 makes the next id 8.
    next_id = max_kept + 1;
    if (!dead.empty() && !supertypes.empty()) {
        std::vector<Type const*> orphans;
        // A kept child may still point to a dead parent, so both ends are checked before anything
        // is deleted.
        for (const auto& e : supertypes) {
            if (dead.find(e.first) != dead.end() || dead.find(e.second) != dead.end()) {
                orphans.push_back(e.first);
            }
        }
        for (Type const* t : orphans) {
            supertypes.erase(t);
        }
    }
    for (Type const* t : dead) {
        delete t;
    }
    return dead.size();
}

std::size_t TypeUniverse::size() const { return types.size(); }

}  // namespace tarn
