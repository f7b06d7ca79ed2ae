// Replacement of Boolean function arguments by proxy constants with their definitions.
#include "preprocessing/boolargpurifier.h"

#include <cstring>
#include <string>

namespace tarn {

namespace {
// Rebuilds a term from its leaves up so that Boolean arguments of functions become named
// constants, each tied to its argument by an equivalence appended to the caller's list. The images
// of sub-terms last for one call, whereas the record of definitions handed out lasts across calls
// until begin clears it.
constexpr const char proxy_prefix[] = ".barg";
}  // namespace

bool BoolArgPurifier::is_proxy(Term_ const* t) {
    Symbol const* s = t->get_symbol();
    // Recognition goes by name and arity alone, so no other constant may start with this prefix.
    // The terminating zero is left out of the comparison.
    return s->get_arity() == 0 &&
           std::strncmp(s->get_name(), proxy_prefix, sizeof(proxy_prefix) - 1) == 0;
}

// Connectives and quantifiers take formulas, and the condition of a term if-then-else is
// encoded by its own axioms: only the arguments of other operators are terms EUF compares.
bool BoolArgPurifier::keeps_arguments(Symbol const* s) const {
    return s == manager->get_and_symbol() || s == manager->get_or_symbol() ||
           s == manager->get_not_symbol() || s == manager->get_iff_symbol() ||
           manager->is_term_ite(s) || manager->is_quantifier(s);
}

Term_ const* BoolArgPurifier::proxy_for(Term_ const* b, std::vector<Term_ const*>* definitions) {
    if (b == manager->make_true() || b == manager->make_false() || is_proxy(b)) return b;
    // b is already purified here, so inner definitions come first: for f(g(p)), p gets a proxy k1,
    // and the second proxy is named after the id of g(k1), not of g(p).
    const std::string name = proxy_prefix + std::to_string(b->get_id());
    Term_ const* k = manager->make_constant(manager->make_symbol(name, manager->get_bool_type()));
    if (emitted.insert(k).second) definitions->push_back(manager->make_iff(k, b));
    return k;
}

Term_ const* BoolArgPurifier::operator()(Term_ const* root,
                                         std::vector<Term_ const*>* definitions) {
    Type const* bool_type = manager->get_bool_type();
    images.clear();
    stack.clear();
    stack.push_back(root);
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        // A term with several parents can be on the stack more than once; later copies are just
        // removed.
        if (images.find(t) != images.end()) {
            stack.pop_back();
            continue;
        }
        bool ready = true;
        for (Term_ const* c : *t) {
            if (images.find(c) == images.end()) {
                stack.push_back(c);
                ready = false;
            }
        }
        if (!ready) continue;
        stack.pop_back();
        Symbol const* s = t->get_symbol();
        const bool purify = !keeps_arguments(s);
        bool changed = false;
        args.clear();
        for (Term_ const* c : *t) {
            Term_ const* a = images.find(c)->second;
            if (purify && c->get_symbol()->get_output_type() == bool_type) {
                a = proxy_for(a, definitions);
            }
            changed = changed || a != c;
            args.push_back(a);
        }
        images[t] = changed ? manager->make_term(s, args) : t;
    }
    return images.find(root)->second;
}

}  // namespace tarn
