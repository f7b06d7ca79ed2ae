// Services built on the term visitor: simultaneous substitution, existential quantification of
// constants, and the free-variable maps. All walk with explicit stacks (TermVisitor), so deep
// terms are fine.
#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {

TermVisitorCallback::~TermVisitorCallback() = default;

// The callbacks below return 2 to carry on and 1 for a term whose answer is already known; the
// default never cuts the walk short.
int TermVisitorCallback::visit(Term_ const*, bool) { return 2; }

namespace {

// The caller's map is both the substitution and the memo: it starts with the pairs to replace and
// gains an image for each term rebuilt. Replacements are looked up but not visited themselves,
// which makes the substitution simultaneous: with x to y and y to x, f(x, y) becomes f(y, x).
class SubstituteCallback {
  public:
    SubstituteCallback(TermManager* mgr, TermManager::TermMap* map) : mgr(mgr), map(map) {}

    int visit(Term_ const* t, bool pre) {
        bool known = map->find(t) != map->end();
        if (pre) {
            // A key is replaced as a whole, so the walk need not enter its children.
            return known ? 1 : 2;
        }
        if (known) {
            return 2;
        }
        // Children are finished (and so are keys) before their parent.
        args.clear();
        for (Term_ const* c : *t) {
            // The lookup is not compared with end(), so this depends on each child having its
            // entry by now.
            args.push_back(map->find(c)->second);
        }
        Term_ const* image = mgr->make_term(t->get_symbol(), args);
        map->insert(std::make_pair(t, image));
        return 2;
    }

  private:
    TermManager* mgr;
    TermManager::TermMap* map;
    std::vector<Term_ const*> args;
};

}  // namespace

namespace {

void check_subst_pair(const TypeUniverse* u, Term_ const* from, Term_ const* to) {
    Type const* tf = from->get_symbol()->get_output_type();
    Type const* tt = to->get_symbol()->get_output_type();
    // The replacement may be more specific than what it replaces, not less: an Int term can stand
    // in for a Real one, but a Real term for an Int one throws.
    if (!u->is_subtype(tt, tf)) {
        throw TermManager::error("substitution between terms of incompatible types");
    }
}

}  // namespace

Term_ const* TermManager::substitute(Term_ const* t, TermMap& map, std::vector<bool>& marks,
                                     bool check_types) {
    if (check_types) {
        // The pairs are checked before the walk, while the map does not yet contain the images the
        // walk will add.
        for (const auto& e : map) {
            check_subst_pair(universe.get(), e.first, e.second);
        }
    }
    // The destructor puts type_checking back even if make_term throws during the walk. The old
    // value is saved before the assignment below changes it.
    struct FlagRestore {
        bool& flag;
        bool saved;
        ~FlagRestore() { flag = saved; }
    } restore{type_checking, type_checking};
    type_checking = check_types;
    SubstituteCallback cb(this, &map);
    TermVisitor<SubstituteCallback> visitor(&cb, true, &marks);
    visitor.visit(t, true);
    // By now t has an entry, either as one of the caller's keys or from its own post-visit.
    return map.find(t)->second;
}

Term_ const* TermManager::substitute(Term_ const* t, TermIter from_first, TermIter from_last,
                                     TermIter to_first, TermIter to_last, TermMap& map,
                                     std::vector<bool>& marks) {
    // The loop stops at the end of the shorter range. If a term occurs twice in the from range,
    // its later partner overwrites the earlier one.
    for (; from_first != from_last && to_first != to_last; ++from_first, ++to_first) {
        if (type_checking) {
            check_subst_pair(universe.get(), *from_first, *to_first);
        }
        map[*from_first] = *to_first;
    }
    // The pairs were already checked above if checking was on, so the rebuild runs with it off.
    return substitute(t, map, marks, false);
}

Term_ const* TermManager::substitute(Term_ const* t, const std::vector<Term_ const*>& from,
                                     const std::vector<Term_ const*>& to, TermMap& map,
                                     std::vector<bool>& marks) {
    // Without this test the iterator overload would silently ignore the surplus of the longer
    // vector.
    if (from.size() != to.size()) {
        throw error("Incompatible arguments to substitute");
    }
    return substitute(t, from.begin(), from.end(), to.begin(), to.end(), map, marks);
}

Term_ const* TermManager::substitute(Term_ const* t, const std::vector<Term_ const*>& from,
                                     const std::vector<Term_ const*>& to) {
    // A new map for each call keeps the images of one substitution from being reused in another.
    TermMap map;
    return substitute(t, from, to, map, visit_marks);
}

Term_ const* TermManager::substitute(Term_ const* t, TermIter from_first, TermIter from_last,
                                     TermIter to_first, TermIter to_last) {
    TermMap map;
    return substitute(t, from_first, from_last, to_first, to_last, map, visit_marks);
}

Term_ const* TermManager::existentially_quantify(Term_ const* t,
                                                 const std::vector<Term_ const*>& vars) {
    if (vars.empty()) {
        return t;
    }
    std::vector<Term_ const*> fresh;
    fresh.reserve(vars.size());
    for (Term_ const* x : vars) {
        Symbol const* s = x->get_symbol();
        std::string name = s->get_name();
        // Variable names may not start with a digit (those are the fresh variables' names);
        // a constant such as |1x| still gets a variable.
        if (!name.empty() && name[0] >= '0' && name[0] <= '9') {
            name.insert(0, 1, 'v');
        }
        fresh.push_back(make_named_variable(name, s->get_output_type()));
    }
    Term_ const* body = substitute(t, vars, fresh);
    // Wrapping from the back leaves the first variable outermost: for vars (a, b), i is 1 and
    // binds b, then 0 and binds a, giving exists a, exists b, body.
    for (std::size_t i = fresh.size(); i-- > 0;) {
        body = make_exists(fresh[i], body);
    }
    return body;
}

namespace {

// Builds the sets bottom-up, each from those of the children. Only terms with at least one free
// variable get an entry, so a missing entry means none.
class FreeVariableVisitorCallback {
  public:
    explicit FreeVariableVisitorCallback(const TermManager* mgr) : manager(mgr) {}

    int visit(Term_ const* t, bool pre) {
        if (!cache.empty() && cache.find(t) != cache.end()) {
            return 1;
        }
        if (pre) {
            return 2;
        }
        current.clear();
        Symbol const* head = t->get_symbol();
        if (manager->is_variable(head)) {
            current.insert(head);
        } else if (manager->is_quantifier(head)) {
            // The bound variable is dropped from the body's set: if the body has {x, y} and x is
            // bound, {y} remains. Child 0 is skipped, since it is only the binder.
            auto it = cache.find(t->get_child(1));
            if (it != cache.end()) {
                current = it->second;
                current.erase(t->get_child(0)->get_symbol());
            }
        } else {
            for (Term_ const* c : *t) {
                auto it = cache.find(c);
                if (it != cache.end()) {
                    for (Symbol const* s : it->second) {
                        current.insert(s);
                    }
                }
            }
        }
        if (!current.empty()) {
            cache[t] = current;
        }
        return 2;
    }

    hsh::HashMap<Term_ const*, TermManager::SymbolSet> cache;

  private:
    TermManager::SymbolSet current;
    const TermManager* manager;
};

}  // namespace

hsh::HashMap<Term_ const*, TermManager::SymbolSet> TermManager::get_free_variable_set_map(
    Term_ const* t) const {
    FreeVariableVisitorCallback cb(this);
    TermVisitor<FreeVariableVisitorCallback> visitor(&cb, true);
    visitor.visit(t, false);
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // map would be copied.
    return std::move(cb.cache);
}

hsh::HashMap<Term_ const*, std::vector<Symbol const*>> TermManager::get_free_variable_map(
    Term_ const* t) const {
    hsh::HashMap<Term_ const*, std::vector<Symbol const*>> out;
    for (const auto& e : get_free_variable_set_map(t)) {
        // The vector takes the iteration order of the set, not the order of occurrence in the
        // term. Closed terms have no key here either.
        out[e.first].assign(e.second.begin(), e.second.end());
    }
    return out;
}

}  // namespace tarn
