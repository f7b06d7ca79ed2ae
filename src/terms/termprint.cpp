/*
 * Turns terms into text for streams and for literal names. The stream wrappers all end in the one
 * for outterm, which hands the term to the installed printer or, if that is null, to
 * print_term_internal. The latter makes two passes: it first counts how often compound sub-terms
 * are used, then writes the term with shared ones labelled by id, so that output does not grow
 * with repeated sharing. The installed printer is one static pointer shared by all term managers.
 * The literal text at the end bypasses it and shortens deep terms instead of labelling them.
 */
#include "terms/termprint.h"

#include <sstream>
#include <string>
#include <utility>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {

namespace {

TermLogPrinter installed_printer = nullptr;

// Counts, for each compound sub-term, the distinct parents it has in the DAG.
class ParentCounter {
  public:
    int visit(Term_ const* t, bool pre) {
        if (pre) {
            for (Term_ const* c : *t) {
                if (c->get_arity() != 0) {
                    // Each argument position counts, so f(c, c) alone already gives a compound c a
                    // count of 2 and hence a label.
                    ++parents[c];
                }
            }
        }
        return 2;
    }
    hsh::HashMap<Term_ const*, std::uint64_t> parents;
};

}  // namespace

void set_term_log_printer(TermLogPrinter printer) { installed_printer = printer; }

TermLogPrinter get_term_log_printer() { return installed_printer; }

void print_term_internal(std::ostream& out, Term_ const* root) {
    ParentCounter counter;
    {
        // Counting has to finish before any writing, because the label is due at the first
        // occurrence, when later uses have not been seen yet.
        TermVisitor<ParentCounter> visitor(&counter, true);
        visitor.visit(root, false);
    }
    hsh::HashSet<Term_ const*> written;
    // (term, next child to write); the explicit stack keeps deep terms off the machine stack.
    std::vector<std::pair<Term_ const*, std::uint64_t>> stack;
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        Term_ const* t = stack.back().first;
        std::uint64_t next = stack.back().second;
        std::uint64_t arity = t->get_arity();
        if (arity == 0) {
            out << t->get_symbol()->get_name();
            stack.pop_back();
            continue;
        }
        // Zero means the term has just been reached. If g(a) has id 7, f(g(a), g(a)) prints as (f
        // #7:(g a) #7): the first visit writes label and body, the second finds it in written and
        // leaves only the reference.
        if (next == 0) {
            auto it = counter.parents.find(t);
            if (it != counter.parents.end() && it->second > 1) {
                if (!written.insert(t).second) {
                    out << '#' << t->get_id();
                    stack.pop_back();
                    continue;
                }
                out << '#' << t->get_id() << ':';
            }
            out << '(' << t->get_symbol()->get_name();
        }
        if (next == arity) {
            out << ')';
            stack.pop_back();
            continue;
        }
        out << ' ';
        // The index must advance before the push, since afterwards back() is the child's entry.
        ++stack.back().second;
        stack.emplace_back(t->get_child(next), 0);
    }
}

std::ostream& operator<<(std::ostream& out, const outterm& a) {
    // Null is handled before the dispatch, so an installed printer is not called with a null term
    // from here.
    if (!a.term) {
        return out << "<NULL>";
    }
    if (installed_printer) {
        installed_printer(out, a.mgr, a.term);
    } else {
        print_term_internal(out, a.term);
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const outshallowterm& a) {
    return out << outterm(a.mgr, a.term);
}

std::ostream& operator<<(std::ostream& out, const outtermlist& a) {
    out << "[ ";
    for (Term_ const* t : *a.terms) {
        out << outterm(a.mgr, t) << " ";
    }
    return out << "]";
}

std::ostream& operator<<(std::ostream& out, const outtermset& a) {
    out << "{ ";
    for (Term_ const* t : *a.set) {
        out << outterm(a.mgr, t) << " ";
    }
    return out << "}";
}

std::ostream& operator<<(std::ostream& out, const outtermmap& a) {
    out << "{ ";
    for (const auto& e : *a.map) {
        out << "(" << outterm(a.mgr, e.first) << ", " << outterm(a.mgr, e.second) << ") ";
    }
    return out << "}";
}

std::ostream& operator<<(std::ostream& out, const outtlit& a) {
    // The lowest bit of lit is the negation flag and the rest is the atom's address. This needs
    // terms to lie at even addresses.
    Term_ const* atom = reinterpret_cast<Term_ const*>(a.lit & ~std::uintptr_t(1));
    if (a.lit & 1) {
        return out << "(not " << outterm(a.mgr, atom) << ")";
    }
    return out << outterm(a.mgr, atom);
}

// ------------------------------------------------------------------ literal text

namespace {

// Depth is bounded by 10, so the recursion is too.
void write_literal(const TermManager& mgr, std::ostringstream& out, Term_ const* t, int depth) {
    Symbol const* head = t->get_symbol();
    // Connectives are not expanded at any depth.
    if (head == mgr.get_and_symbol() || head == mgr.get_or_symbol() ||
        head == mgr.get_iff_symbol()) {
        out << t->to_shallow_str();
        return;
    }
    if (t->get_arity() == 0) {
        out << head->get_name();
        return;
    }
    // The root is at depth 0, so compound terms are opened at depths 0 to 9 and shortened at 10.
    // Constants were handled above and keep their name even there.
    if (depth == 10) {
        out << t->to_shallow_str();
        return;
    }
    out << '(' << head->get_name();
    if (mgr.is_term_ite(head)) {
        // The id stands in for the three children, so different ite terms under the same symbol
        // still get different text.
        out << '<' << t->get_id() << "> _ _ _";
    } else {
        for (Term_ const* c : *t) {
            out << ' ';
            write_literal(mgr, out, c, depth + 1);
        }
    }
    out << ')';
}

}  // namespace

std::string TermManager::to_shallow_str_literal(Term_ const* t) const {
    std::ostringstream out;
    write_literal(*this, out, t, 0);
    return out.str();
}

}  // namespace tarn
