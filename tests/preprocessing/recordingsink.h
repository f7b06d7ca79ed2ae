// A clause sink for the CNF tests: keeps the clauses as (formula, negated) literals with the
// `not`s stripped, the labels in creation order, and drops the clauses added since a
// backtrack point when it is popped, as the SAT engine does.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {

struct RecordingSink {
    typedef std::pair<Term_ const*, bool> Literal;

    TermManager* tm;
    std::vector<std::vector<Literal>> clauses;
    std::vector<Term_ const*> labels;
    std::vector<std::size_t> points;
    std::vector<Literal> current;

    explicit RecordingSink(TermManager* tm) : tm(tm) {}

    void begin_clause(bool) { current.clear(); }
    int add_literal(Term_ const* f, bool negated) {
        while (f->get_symbol() == tm->get_not_symbol()) {
            f = f->get_child(0);
            negated = !negated;
        }
        current.emplace_back(f, negated);
        return 0;
    }
    int end_clause() {
        clauses.push_back(current);
        return 0;
    }
    int create_label(Term_ const* f) {
        labels.push_back(f);
        return 0;
    }
    void push() { points.push_back(clauses.size()); }
    void pop() {
        clauses.resize(points.back());
        points.pop_back();
    }

    // "{~L0 b} {a}": atoms by name, labels as L and their creation index (the newest label
    // of the formula), other formulas in full.
    std::string text(std::size_t from = 0) const {
        std::string out;
        for (std::size_t i = from; i < clauses.size(); ++i) {
            out += out.empty() ? "{" : " {";
            for (std::size_t k = 0; k < clauses[i].size(); ++k) {
                if (k) out += " ";
                if (clauses[i][k].second) out += "~";
                out += name(clauses[i][k].first);
            }
            out += "}";
        }
        return out;
    }
    std::string name(Term_ const* f) const {
        for (std::size_t j = labels.size(); j-- > 0;) {
            if (labels[j] == f) return "L" + std::to_string(j);
        }
        return f->get_arity() == 0 ? f->get_symbol()->get_name() : f->to_str();
    }
};

}  // namespace tarn
