/*
 * Renders terms as text: the full nested form walks the children on a heap-allocated stack, the
 * shallow form shows each child as an underscore, and the stream operator prints the shallow form
 * or a null marker.
 */
#include "terms/term.h"

#include <ostream>
#include <utility>
#include <vector>

namespace tarn {

std::string Term_::to_str() const {
    // Explicit stack of (term, next child index): deep terms must not exhaust the machine stack.
    std::string out;
    std::vector<std::pair<Term_ const*, std::uint64_t>> stack;
    stack.emplace_back(this, 0);
    while (!stack.empty()) {
        Term_ const* t = stack.back().first;
        std::uint64_t& next = stack.back().second;
        std::uint64_t arity = t->get_arity();
        if (arity == 0) {
            out += t->symbol->get_name();
            stack.pop_back();
            continue;
        }
        // The same entry is visited once per child and once more to close: f over a and b emits
        // "(f", " a", " b", ")".
        if (next == 0) {
            out += '(';
            out += t->symbol->get_name();
        }
        if (next == arity) {
            out += ')';
            stack.pop_back();
            continue;
        }
        out += ' ';
        Term_ const* child = t->get_child(next);
        // Advance before pushing: `next` refers into the stack, and emplace_back may reallocate
        // it.
        ++next;
        stack.emplace_back(child, 0);
    }
    return out;
}

std::string Term_::to_shallow_str() const {
    std::uint64_t arity = get_arity();
    if (arity == 0) {
        return symbol->get_name();
    }
    std::string out = "(";
    out += symbol->get_name();
    for (std::uint64_t i = 0; i < arity; ++i) {
        out += " _";
    }
    out += ')';
    return out;
}

std::ostream& operator<<(std::ostream& out, Term_ const* t) {
    if (!t) {
        return out << "<NULL>";
    }
    return out << t->to_shallow_str();
}

}  // namespace tarn
