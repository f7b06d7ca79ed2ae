// Brute-force oracle of the preprocessing property tests: the value of a Bool, bit-vector
// (width up to 62) or Int term under an assignment of its uninterpreted constants, and the
// enumeration of every assignment of a list of constants (Int constants over a bounded range).
// Division by zero follows the defined semantics (quotient all ones, remainder the dividend).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "terms/termmanager.h"

namespace tarn {

// Every value is carried in a signed 64-bit integer: a Bool as 0 or 1, an Int as itself, a
// bit-vector as the unsigned number in its low bits. The operators below rely on bit-vector
// arguments being in that form, so each case that can leave the range masks its result.
struct TermEval {
    TermManager& tm;
    // Values read by compute; a constant without an entry counts as 0. The loop in for_all writes
    // here, and a caller may also set entries directly.
    std::unordered_map<Term_ const*, std::int64_t> assignment;
    // Results for the current assignment only. An entry outlives a change of the assignment, which
    // is why value empties the table before it starts.
    std::unordered_map<Term_ const*, std::int64_t> memo;

    explicit TermEval(TermManager& tm) : tm(tm) {}

    std::uint64_t width(Term_ const* t) const {
        std::uint64_t w = 0;
        tm.is_bv_type(t->get_symbol()->get_output_type(), &w);
        return w;
    }
    // Keeps the low w bits, so -1 at width 4 becomes 15. The width must stay below 64, since a
    // shift by the full word size is undefined.
    static std::int64_t mask(std::int64_t v, std::uint64_t w) {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) & ((1ULL << w) - 1));
    }
    // Reads the low w bits as two's complement. The shift binds tighter than the `&`, so bit w - 1
    // is tested: at width 4, 13 becomes 13 - 16 = -3 and 5 stays 5. The width must be at least 1.
    static std::int64_t sgn(std::int64_t v, std::uint64_t w) {
        return v >> (w - 1) & 1 ? v - (std::int64_t(1) << w) : v;
    }

    bool holds(Term_ const* t) { return value(t) != 0; }
    std::int64_t value(Term_ const* t) {
        memo.clear();
        return eval(t);
    }

    // Recurses through compute and stores each result, so a subterm shared by many parents is
    // computed once per call of value. The recursion is as deep as the term, so this suits small
    // formulas.
    std::int64_t eval(Term_ const* t) {
        auto m = memo.find(t);
        if (m != memo.end()) return m->second;
        std::int64_t r = compute(t);
        memo[t] = r;
        return r;
    }

    std::int64_t compute(Term_ const* t) {
        Symbol const* s = t->get_symbol();
        QNumber q;
        if (tm.is_number(s, &q)) return q.get_long();
        // Numbers and constants are settled before the switch, which deals with operators by their
        // tag.
        if (tm.is_constant(s)) {
            auto it = assignment.find(t);
            return it == assignment.end() ? 0 : it->second;
        }
        // Arguments are evaluated on demand, so `&&`, `||` and `?:` below skip the ones they don't
        // need.
        auto arg = [&](int i) { return eval(t->get_child(i)); };
        const std::uint64_t w = width(t);
        std::uint64_t h = 0, l = 0, aw = 0;
        switch (tm.get_tag(s)) {
            case SymbolTag::TRUE:
                return 1;
            case SymbolTag::FALSE:
                return 0;
            case SymbolTag::AND:
                return arg(0) && arg(1);
            case SymbolTag::OR:
                return arg(0) || arg(1);
            case SymbolTag::NOT:
                return !arg(0);
            case SymbolTag::IFF:
            case SymbolTag::EQ:
                // Plain integer equality is enough for bit-vectors too, because equal bit patterns
                // have one masked form.
                return arg(0) == arg(1);
            case SymbolTag::ITE:
                return arg(0) ? arg(1) : arg(2);
            case SymbolTag::PLUS:
                return arg(0) + arg(1);
            case SymbolTag::TIMES:
                return arg(0) * arg(1);
            case SymbolTag::LEQ:
                return arg(0) <= arg(1);
            case SymbolTag::BV_CONCAT:
                // The high part moves up by the width of the low part: 2 next to a 3-bit 1 gives 2
                // * 8 + 1 = 17.
                return arg(0) << width(t->get_child(1)) | arg(1);
            case SymbolTag::BV_EXTRACT:
                // Fills in the bounds h and l, both inclusive: bits 3 to 2 of 13 (1101) give 13 >>
                // 2 = 3, kept to 2 bits.
                tm.is_bv_extract(s, &h, &l, &aw);
                return mask(arg(0) >> l, h - l + 1);
            case SymbolTag::BV_ZEXT:
                return arg(0);
            case SymbolTag::BV_SEXT:
                // The sign is taken at the argument's width and the mask at the result's: a 2-bit
                // 3 is -1, which is 15 at width 4.
                return mask(sgn(arg(0), width(t->get_child(0))), w);
            case SymbolTag::BV_NOT:
                return mask(~arg(0), w);
            case SymbolTag::BV_NEG:
                return mask(-arg(0), w);
            case SymbolTag::BV_AND:
                return arg(0) & arg(1);
            case SymbolTag::BV_OR:
                return arg(0) | arg(1);
            case SymbolTag::BV_XOR:
                return arg(0) ^ arg(1);
            case SymbolTag::BV_ADD:
                return mask(arg(0) + arg(1), w);
            case SymbolTag::BV_SUB:
                // The mask makes a negative difference wrap: at width 4, 3 - 5 = -2 becomes 14.
                return mask(arg(0) - arg(1), w);
            case SymbolTag::BV_MUL:
                return mask(arg(0) * arg(1), w);
            case SymbolTag::BV_UDIV:
                return arg(1) ? arg(0) / arg(1) : mask(-1, w);
            case SymbolTag::BV_UREM:
                return arg(1) ? arg(0) % arg(1) : arg(0);
            case SymbolTag::BV_LSHL:
                // The amount is checked first, because shifting a 64-bit integer by 64 or more is
                // undefined in C++.
                return arg(1) >= std::int64_t(w) ? 0 : mask(arg(0) << arg(1), w);
            case SymbolTag::BV_LSHR:
                return arg(1) >= std::int64_t(w) ? 0 : arg(0) >> arg(1);
            case SymbolTag::BV_COMP:
                return arg(0) == arg(1);
            case SymbolTag::BV_ULT:
                // Masked values are not negative, so the signed comparison gives the unsigned
                // order.
                return arg(0) < arg(1);
            case SymbolTag::BV_ULE:
                return arg(0) <= arg(1);
            case SymbolTag::BV_SLT: {
                // The comparison itself is a Bool, so the width for the sign has to come from an
                // operand. At width 4, 15 is below 1 here because it reads as -1.
                const std::uint64_t ow = width(t->get_child(0));
                return sgn(arg(0), ow) < sgn(arg(1), ow);
            }
            case SymbolTag::BV_SLE: {
                const std::uint64_t ow = width(t->get_child(0));
                return sgn(arg(0), ow) <= sgn(arg(1), ow);
            }
            default:
                throw std::logic_error("no oracle for " + t->to_shallow_str());
        }
    }

    // The uninterpreted constants of the terms, each once, in order of first appearance.
    std::vector<Term_ const*> constants(const std::vector<Term_ const*>& terms) const {
        // The stack starts reversed, and children are pushed last to first, so terms are popped
        // from left to right and a parent before its children.
        std::vector<Term_ const*> out, todo(terms.rbegin(), terms.rend());
        std::unordered_map<Term_ const*, bool> seen;
        while (!todo.empty()) {
            Term_ const* t = todo.back();
            todo.pop_back();
            // A shared term can be on the stack several times; only its first pop counts.
            if (!seen.emplace(t, true).second) continue;
            if (tm.is_constant(t->get_symbol())) out.push_back(t);
            for (std::size_t i = t->get_arity(); i-- > 0;) todo.push_back(t->get_child(i));
        }
        return out;
    }

    // Calls f for every assignment of vars (Int over [-int_range, int_range]) until f answers
    // false; answers whether every call answered true.
    bool for_all(const std::vector<Term_ const*>& vars, std::int64_t int_range,
                 const std::function<bool()>& f) {
        // Both bounds start at 0, so Bool and bit-vector variables only need the upper one: 1, or
        // 7 at width 3.
        std::vector<std::int64_t> lo(vars.size()), hi(vars.size());
        for (std::size_t i = 0; i < vars.size(); ++i) {
            Type const* ty = vars[i]->get_symbol()->get_output_type();
            std::uint64_t w = 0;
            if (ty == tm.get_bool_type()) {
                hi[i] = 1;
            } else if (tm.is_bv_type(ty, &w)) {
                hi[i] = (std::int64_t(1) << w) - 1;
            } else {
                lo[i] = -int_range;
                hi[i] = int_range;
            }
            assignment[vars[i]] = lo[i];
        }
        // Counts like an odometer with the first variable fastest: two Bools go 00, 10, 01, 11.
        // With no variables, f is called once. When f answers false, the refuting assignment is
        // left in place for inspection.
        for (;;) {
            if (!f()) return false;
            std::size_t i = 0;
            for (; i < vars.size(); ++i) {
                if (assignment[vars[i]] < hi[i]) {
                    ++assignment[vars[i]];
                    break;
                }
                // This variable is at its maximum: it restarts and the carry goes to the next one.
                // If every variable restarts, all assignments have been seen.
                assignment[vars[i]] = lo[i];
            }
            if (i == vars.size()) return true;
        }
    }
};

}  // namespace tarn
