// Compact printing of one term, as in solver responses: operators in prefix form, and only
// the sub-terms used several times bound by let in front, those that depend on a bound
// variable inside the quantifier that binds it.
//
// Output stays linear in the DAG: a term is written in full at each of its (at most three)
// uses only when it is a cheap operator over leaves and labels, so no text multiplies. The
// walk is an explicit stack; a quantifier's body is buffered because the definitions that
// depend on its variable must precede it and are known only once the body is written.
#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"

namespace tarn {

namespace {

bool print_atom_lt(Term_ const* a, Term_ const* b) { return a->get_id() < b->get_id(); }

// Operators written out in full when they occur 2 or 3 times.
bool is_cheap(SymbolTag::tag tag) {
    return (tag >= SymbolTag::PLUS && tag <= SymbolTag::FLOOR) ||
           (tag >= SymbolTag::BV_NEG && tag <= SymbolTag::BV_SEXT) ||
           (tag >= SymbolTag::FP_NEG && tag <= SymbolTag::FP_AS_IEEEBV);
}

}  // namespace

std::vector<Term_ const*> SmtLibTermPrinter::select_shared(Term_ const* r,
                                                           hsh::HashSet<Symbol const*>& bound) {
    // Child positions over distinct parents; counts above 4 do not matter.
    hsh::HashMap<Term_ const*, std::uint32_t> counts;
    hsh::HashSet<Term_ const*> seen;
    std::vector<Term_ const*> stack{r};
    std::vector<Term_ const*> candidates;
    while (!stack.empty()) {
        Term_ const* t = stack.back();
        stack.pop_back();
        if (!seen.insert(t).second) {
            continue;
        }
        if (term_manager->is_quantifier(t->get_symbol())) {
            bound.insert(t->get_child(0)->get_symbol());
        }
        for (Term_ const* c : *t) {
            std::uint32_t& n = counts[c];
            if (n < 4) {
                ++n;
            }
            if (n == 2 && c->get_arity() != 0) {
                candidates.push_back(c);
            }
            if (seen.find(c) == seen.end()) {
                stack.push_back(c);
            }
        }
    }
    std::sort(candidates.begin(), candidates.end(), print_atom_lt);
    // Children before parents, so a child's decision is known when its parent is decided.
    hsh::HashSet<Term_ const*> shared;
    std::vector<Term_ const*> selected;
    for (Term_ const* t : candidates) {
        bool share = counts[t] >= 4 || !is_cheap(term_manager->get_tag(t->get_symbol()));
        for (std::size_t i = 0; !share && i < t->get_arity(); ++i) {
            Term_ const* c = t->get_child(i);
            share = c->get_arity() != 0 && shared.find(c) == shared.end();
        }
        if (share) {
            shared.insert(t);
            selected.push_back(t);
        }
    }
    return selected;
}

void SmtLibTermPrinter::print_atom(std::ostream& out, Term_ const* r, bool share) {
    SingleTermScope scope(this, false);
    in_atom = true;
    open_defines = 0;
    TextTable texts;
    atom_dependents.clear();
    atom_bound_vars.clear();
    free_var_sets.clear();
    if (share) {
        hsh::HashSet<Symbol const*> bound;
        std::vector<Term_ const*> selected = select_shared(r, bound);
        if (!selected.empty()) {
            if (!bound.empty()) {
                free_var_sets = term_manager->get_free_variable_set_map(r);
            }
            std::string label;
            for (Term_ const* t : selected) {
                get_define_label(t, label);
                texts[t] = label;
                // Terms that depend on a variable a quantifier of r binds are defined inside
                // that quantifier; the others (closed, or free only in unbound variables, which
                // are free in the whole text anyway) in front.
                bool inside = false;
                auto fv = free_var_sets.find(t);
                if (fv != free_var_sets.end()) {
                    for (Symbol const* v : fv->second) {
                        if (bound.find(v) != bound.end()) {
                            atom_dependents[v].push_back(t);
                            atom_bound_vars[t].push_back(v);
                            inside = true;
                        }
                    }
                }
                if (!inside) {
                    print_define_start(out, label, t);
                    do_print_atom(t, out, texts);
                    print_define_end(out, t);
                }
            }
        }
    }
    do_print_atom(r, out, texts);
    print_end(out);
    free_var_sets.clear();
    atom_dependents.clear();
    atom_bound_vars.clear();
}

namespace {

// A step of do_print_atom's walk.
struct AtomFrame {
    enum Kind { APPLICATION, QUANTIFIER_BODY_DONE, DEPENDENTS };
    Term_ const* t;
    Kind kind;
    std::uint64_t next;  // next child (APPLICATION) or next dependent (DEPENDENTS)
    bool started;        // APPLICATION: head written; DEPENDENTS: a definition is open
    bool close_to_real;  // APPLICATION: the child being written is inside (to_real ...)
};

// What a quantifier keeps while its dependents are defined.
struct QuantifierState {
    std::string body;
    std::vector<Term_ const*> dependents;
    std::int32_t saved_open_defines;
};

}  // namespace

bool SmtLibTermPrinter::all_in_scope(Term_ const* u,
                                     const hsh::HashMap<Symbol const*, std::uint32_t>& scope) {
    for (Symbol const* v : atom_bound_vars[u]) {
        auto it = scope.find(v);
        if (it == scope.end() || it->second == 0) {
            return false;
        }
    }
    return true;
}

void SmtLibTermPrinter::do_print_atom(Term_ const* root, std::ostream& out, TextTable& texts) {
    std::vector<AtomFrame> stack;
    std::vector<std::unique_ptr<std::ostringstream>> buffers;  // quantifier bodies
    std::vector<QuantifierState> quantifiers;
    // Variables of the quantifiers being written around the current position.
    hsh::HashMap<Symbol const*, std::uint32_t> in_scope;
    auto sink = [&]() -> std::ostream& {
        return buffers.empty() ? out : static_cast<std::ostream&>(*buffers.back());
    };
    stack.push_back({root, AtomFrame::APPLICATION, 0, false, false});
    while (!stack.empty()) {
        AtomFrame& f = stack.back();
        std::ostream& o = sink();
        Term_ const* t = f.t;
        Symbol const* s = t->get_symbol();
        if (f.kind == AtomFrame::APPLICATION) {
            std::uint64_t arity = s->get_arity();
            bool congruence = arity != 0 && term_manager->get_tag(s) == SymbolTag::INT_MOD_CONGR;
            if (!f.started) {
                f.started = true;
                if (arity != 0) {
                    o << "(";
                }
                o << to_smtlib(s);
                Type const* var_sort = nullptr;
                if (term_manager->is_quantifier(s, &var_sort)) {
                    o << " ((" << to_smtlib(t->get_child(0)->get_symbol()) << " "
                      << to_smtlib(var_sort) << ")) ";
                    ++in_scope[t->get_child(0)->get_symbol()];
                    f.kind = AtomFrame::QUANTIFIER_BODY_DONE;
                    buffers.emplace_back(new std::ostringstream);
                    Term_ const* body = t->get_child(1);
                    stack.push_back({body, AtomFrame::APPLICATION, 0, false, false});
                    continue;
                }
                if (congruence) {
                    o << " (-";
                }
                if (arity == 0) {
                    stack.pop_back();
                    continue;
                }
            }
            if (f.close_to_real) {
                o << ")";
                f.close_to_real = false;
            }
            if (f.next < arity) {
                std::uint64_t i = f.next++;
                Term_ const* c = t->get_child(i);
                bool wrap = wraps_to_real(s, i, c);
                o << (wrap ? " (to_real " : " ");
                auto it = texts.find(c);
                if (it != texts.end()) {
                    o << it->second << (wrap ? ")" : "");
                } else {
                    f.close_to_real = wrap;
                    stack.push_back({c, AtomFrame::APPLICATION, 0, false, false});
                }
                continue;
            }
            o << (congruence ? "))" : ")");
            stack.pop_back();
            continue;
        }
        if (f.kind == AtomFrame::QUANTIFIER_BODY_DONE) {
            QuantifierState q;
            q.body = buffers.back()->str();
            buffers.pop_back();
            auto deps = atom_dependents.find(t->get_child(0)->get_symbol());
            if (deps != atom_dependents.end()) {
                for (Term_ const* u : deps->second) {
                    if (texts.find(u) != texts.end() && all_in_scope(u, in_scope)) {
                        q.dependents.push_back(u);
                    }
                }
                std::sort(q.dependents.begin(), q.dependents.end(), print_atom_lt);
            }
            q.saved_open_defines = open_defines;
            open_defines = 0;
            quantifiers.push_back(std::move(q));
            f.kind = AtomFrame::DEPENDENTS;
            f.next = 0;
            f.started = false;
            continue;
        }
        // DEPENDENTS: define each in turn (removed from the table first, so that a later
        // dependent containing it writes it in full), then the buffered body.
        QuantifierState& q = quantifiers.back();
        if (f.started) {
            print_define_end(o, q.dependents[f.next]);
            f.started = false;
            ++f.next;
        }
        if (f.next < q.dependents.size()) {
            Term_ const* u = q.dependents[f.next];
            std::string label = texts[u];
            texts.erase(u);
            print_define_start(o, label, u);
            f.started = true;
            stack.push_back({u, AtomFrame::APPLICATION, 0, false, false});
            continue;
        }
        o << q.body;
        print_end(o);
        open_defines = q.saved_open_defines;
        o << ")";
        --in_scope[t->get_child(0)->get_symbol()];
        quantifiers.pop_back();
        stack.pop_back();
    }
}

}  // namespace tarn
