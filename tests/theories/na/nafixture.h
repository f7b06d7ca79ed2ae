// Shared pieces of the non-linear tests: a term manager with real constants, an evaluator
// over a table of model values (products may get any "linear" value), and exact evaluation of
// lemma clauses at a point where products are true products.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

#include "terms/termmanager.h"
#include "theories/na/axioms.h"
#include "theories/na/namodel.h"

namespace tarn {
namespace natest {

// Model values from a table; sums and products not in the table are computed from their
// arguments, numerals are their values.
class TableEvaluator : public na::ModelEvaluator {
  public:
    explicit TableEvaluator(TermManager* tm) : tm(tm) {}
    void reset() override {}
    bool get_model(Term_ const* t, QNumber& v) override {
        auto it = values.find(t);
        if (it != values.end()) {
            v = it->second;
            return true;
        }
        if (tm->is_number(t->get_symbol(), &v)) return true;
        const SymbolTag::tag tag = tm->get_tag(t->get_symbol());
        if ((tag != SymbolTag::PLUS && tag != SymbolTag::TIMES) || t->get_arity() == 0) {
            return false;
        }
        QNumber acc = tag == SymbolTag::PLUS ? QNumber(0) : QNumber(1), a;
        for (Term_ const* c : *t) {
            if (!get_model(c, a)) return false;
            if (tag == SymbolTag::PLUS) {
                acc += a;
            } else {
                acc *= a;
            }
        }
        v = acc;
        return true;
    }
    std::map<Term_ const*, QNumber> values;

  private:
    TermManager* tm;
};

// The exact value of an arithmetic term at `point` (constants looked up, products multiplied).
inline QNumber eval(TermManager* tm, Term_ const* t, const std::map<Term_ const*, QNumber>& point) {
    QNumber v;
    if (tm->is_number(t->get_symbol(), &v)) return v;
    auto it = point.find(t);
    if (it != point.end()) return it->second;
    const SymbolTag::tag tag = tm->get_tag(t->get_symbol());
    if (tag == SymbolTag::PLUS || tag == SymbolTag::TIMES) {
        QNumber acc = tag == SymbolTag::PLUS ? QNumber(0) : QNumber(1);
        for (Term_ const* c : *t) {
            if (tag == SymbolTag::PLUS) {
                acc += eval(tm, c, point);
            } else {
                acc *= eval(tm, c, point);
            }
        }
        return acc;
    }
    throw std::runtime_error("cannot evaluate " + t->to_str());
}

inline bool eval_lit(TermManager* tm, TheoryLit l, const std::map<Term_ const*, QNumber>& point) {
    Term_ const* a = l.atom();
    bool v;
    if (a == tm->make_true()) {
        v = true;
    } else if (a == tm->make_false()) {
        v = false;
    } else {
        const SymbolTag::tag tag = tm->get_tag(a->get_symbol());
        const QNumber x = eval(tm, a->get_child(0), point), y = eval(tm, a->get_child(1), point);
        if (tag == SymbolTag::LEQ) {
            v = x <= y;
        } else if (tag == SymbolTag::EQ) {
            v = x == y;
        } else {
            throw std::runtime_error("unexpected atom " + a->to_str());
        }
    }
    return v != l.negated();
}

inline bool eval_clause(TermManager* tm, const na::Clause& c,
                        const std::map<Term_ const*, QNumber>& point) {
    for (TheoryLit l : c) {
        if (eval_lit(tm, l, point)) return true;
    }
    return false;
}

inline std::string clause_str(const na::Clause& c) {
    std::string s = "[";
    for (TheoryLit l : c) s += (l.negated() ? " not " : " ") + l.atom()->to_str();
    return s + " ]";
}

// Small rationals where products have their cases: 0, +-1, integers, halves.
inline QNumber pick(std::mt19937_64& rng) {
    static const long nums[] = {0, 1, -1, 2, -2, 3, -3, 1, -1, 5, -7};
    const long n = nums[rng() % 11];
    const long d = (rng() % 3 == 0) ? 2 : 1;
    const QNumber third =
        rng() % 4 == 0 ? QNumber(static_cast<long>(rng() % 3) - 1, 3) : QNumber(0);
    return QNumber(n, d) + third;
}

}  // namespace natest
}  // namespace tarn
