// Shared vocabulary of the EUF tests: a user sort U with constants a..e, f: U -> U,
// g: U x U -> U, predicates p, q: U -> Bool, Int constants x, y, z, and a naive congruence
// closure used as an independent oracle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {
namespace euftest {

using Lit = std::pair<Term_ const*, bool>;

// The other members point to types, symbols and terms made by tm, so they must not be used after
// this object is gone or mixed with those of another Vocabulary.
struct Vocabulary {
    TermManager tm;
    Type const* U;
    Symbol const* fs;
    Symbol const* gs;
    Symbol const* ps;
    Symbol const* qs;
    Term_ const* a;
    Term_ const* b;
    Term_ const* c;
    Term_ const* d;
    Term_ const* e;
    Term_ const* x;
    Term_ const* y;
    Term_ const* z;

    Vocabulary() {
        U = tm.get_simple_type("U", false);
        fs = tm.make_symbol("f", tm.get_function_type({U}, U));
        gs = tm.make_symbol("g", tm.get_function_type({U, U}, U));
        ps = tm.make_symbol("p", tm.get_function_type({U}, tm.get_bool_type()));
        qs = tm.make_symbol("q", tm.get_function_type({U}, tm.get_bool_type()));
        a = konst("a");
        b = konst("b");
        c = konst("c");
        d = konst("d");
        e = konst("e");
        x = konst("x", tm.get_int_type());
        y = konst("y", tm.get_int_type());
        z = konst("z", tm.get_int_type());
    }

    // A null type stands for U, so U must be set before the first such call, as the constructor
    // does.
    Term_ const* konst(const std::string& name, Type const* t = nullptr) {
        return tm.make_constant(tm.make_symbol(name, t ? t : U));
    }
    Term_ const* f(Term_ const* t) { return tm.make_uninterpreted_function(fs, {t}); }
    Term_ const* g(Term_ const* s, Term_ const* t) {
        return tm.make_uninterpreted_function(gs, {s, t});
    }
    Term_ const* p(Term_ const* t) { return tm.make_uninterpreted_function(ps, {t}); }
    Term_ const* q(Term_ const* t) { return tm.make_uninterpreted_function(qs, {t}); }
    Term_ const* eq(Term_ const* s, Term_ const* t) { return tm.make_equal(s, t); }
    Term_ const* num(int v) { return tm.make_number(v); }
    Term_ const* leq(Term_ const* s, Term_ const* t) { return tm.make_leq(s, t); }
};

// Congruence closure by union-find and repeated full scans: slow and obviously right. Boolean
// atoms are terms like any other, joined with `true` or `false` by their asserted value.
class NaiveClosure {
  public:
    explicit NaiveClosure(TermManager& tm) : tm(tm) {}

    // Each call starts from nothing: it registers the terms, applies the literals, closes under
    // congruence and then looks for a contradiction. Registration must come first, because
    // index_of gives an index past the end for an unknown term and find would use it on parent.
    bool consistent(const std::vector<Lit>& lits) {
        terms.clear();
        parent.clear();
        diseqs.clear();
        add(tm.make_true());
        add(tm.make_false());
        for (const Lit& l : lits) add(l.first);
        auto idx = [this](Term_ const* t) { return index_of(t); };
        for (const Lit& l : lits) {
            Term_ const* at = l.first;
            bool is_eq = tm.is_equality(at->get_symbol());
            // Joining the atom itself with its truth value lets congruence reach predicates: p(a),
            // not p(b) and a = b bring true and false into one class.
            unite(idx(at), idx(l.second ? tm.make_true() : tm.make_false()));
            if (is_eq) {
                if (l.second) {
                    unite(idx(at->get_child(0)), idx(at->get_child(1)));
                } else {
                    // Recorded for a test after the closure, since later unions can still join the
                    // two sides.
                    diseqs.emplace_back(idx(at->get_child(0)), idx(at->get_child(1)));
                }
            } else if (!l.second && (at->get_symbol() == tm.get_int_leq_symbol() ||
                                     at->get_symbol() == tm.get_rat_leq_symbol())) {
                // not (s <= t) means s > t, so the two sides must differ.
                diseqs.emplace_back(idx(at->get_child(0)), idx(at->get_child(1)));
            }
        }
        // One join can enable another: a = b joins f(a) with f(b), and that joins f(f(a)) with
        // f(f(b)). Each change lowers the number of classes, so the loop ends.
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i < terms.size(); ++i) {
                for (std::size_t j = i + 1; j < terms.size(); ++j) {
                    if (find(i) != find(j) && congruent(terms[i], terms[j])) {
                        unite(i, j);
                        changed = true;
                    }
                }
            }
        }
        if (find(idx(tm.make_true())) == find(idx(tm.make_false()))) return false;
        for (auto& dq : diseqs) {
            if (find(dq.first) == find(dq.second)) return false;
        }
        for (const Lit& l : lits) {
            Symbol const* s = l.first->get_symbol();
            if (s != tm.get_int_leq_symbol() && s != tm.get_rat_leq_symbol()) continue;
            // An inequality is evaluated only when both classes hold a numeral: with x = 3 and y =
            // 2, x <= y is false and clashes with a positive literal. Chains such as x <= y, y <=
            // z are not followed.
            QNumber va, vb;
            if (value_of(idx(l.first->get_child(0)), va) &&
                value_of(idx(l.first->get_child(1)), vb) && !(vb < va) != l.second) {
                return false;
            }
        }
        for (std::size_t i = 0; i < terms.size(); ++i) {
            for (std::size_t j = i + 1; j < terms.size(); ++j) {
                // A term is stored once, so i and j are two different values, such as 1 and 2, and
                // cannot be equal.
                if (find(i) == find(j) && is_value(terms[i]) && is_value(terms[j])) return false;
            }
        }
        return true;
    }

    // The literals entail (atom = value).
    bool entails(std::vector<Lit> lits, Term_ const* atom, bool value) {
        // Proof by refutation: a = b entails f(a) = f(b) because adding the negation is
        // inconsistent. lits is a copy, so the caller's list is unchanged. Contradictory literals
        // entail any atom.
        lits.emplace_back(atom, !value);
        return !consistent(lits);
    }

  private:
    // The numeral in the class of term i, if any.
    bool value_of(std::size_t i, QNumber& out) {
        for (std::size_t j = 0; j < terms.size(); ++j) {
            // The class test comes first, so a numeral of another class cannot reach out.
            if (find(j) == find(i) && tm.is_number(terms[j]->get_symbol(), &out)) return true;
        }
        return false;
    }
    bool is_value(Term_ const* t) const {
        return tm.is_number(t->get_symbol()) || tm.is_enum_value(t->get_symbol());
    }
    std::size_t index_of(Term_ const* t) const {
        for (std::size_t i = 0; i < terms.size(); ++i) {
            if (terms[i] == t) return i;
        }
        return terms.size();
    }
    void add(Term_ const* t) {
        if (index_of(t) < terms.size()) return;
        // An ite is kept opaque: its children are not registered through it, and congruent refuses
        // it because looking them up could fail.
        if (!tm.is_term_ite(t->get_symbol())) {
            for (Term_ const* ch : *t) add(ch);
        }
        terms.push_back(t);
        // The size before the push is the new term's index, so the term starts as its own root.
        parent.push_back(parent.size());
    }
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i];
        return i;
    }
    void unite(std::size_t i, std::size_t j) { parent[find(i)] = find(j); }
    bool congruent(Term_ const* s, Term_ const* t) {
        if (s->get_symbol() != t->get_symbol() || s->get_arity() == 0 ||
            tm.is_term_ite(s->get_symbol())) {
            return false;
        }
        for (std::size_t k = 0; k < s->get_arity(); ++k) {
            if (find(index_of(s->get_child(k))) != find(index_of(t->get_child(k)))) return false;
        }
        return true;
    }

    TermManager& tm;
    std::vector<Term_ const*> terms;
    // Runs parallel to terms; a root holds its own index.
    std::vector<std::size_t> parent;
    std::vector<std::pair<std::size_t, std::size_t>> diseqs;
};

}  // namespace euftest
}  // namespace tarn
