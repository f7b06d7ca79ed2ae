// Texts of terms for log lines. The adaptors are small value records built at the logging site
// (they borrow the manager and the printed object, which must outlive the print) whose stream
// operators write SMT-LIB v2 text:
//
//   log("EUF") << "merging " << outterm(mgr, a) << " with " << outtermlist(mgr, cls) << endlog;
//
// The SMT-LIB v2 text comes from the printer installed with set_term_log_printer, so this
// library (and the logger) links without the printer. Until one is installed, terms are
// written in their internal form (as Term_::to_str), with every compound sub-term that occurs
// more than once written in full once, labelled "#id:", and as "#id" afterwards, so that
// printing shared or deep terms stays linear and never recurses.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "terms/termfwd.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

// Writes the SMT-LIB v2 text of t (never null) on out; errors propagate to the print.
using TermLogPrinter = void (*)(std::ostream& out, TermManager const* mgr, Term_ const* t);

// Installs the printer of outterm and the adaptors built on it; null restores the internal
// form. One printer serves every manager of the process.
void set_term_log_printer(TermLogPrinter printer);
TermLogPrinter get_term_log_printer();

// The internal-form text described above.
void print_term_internal(std::ostream& out, Term_ const* t);

// One term; a null term prints "<NULL>".
struct outterm {
    outterm(TermManager const* mgr, Term_ const* t) : mgr(mgr), term(t) {}
    TermManager const* mgr;
    Term_ const* term;
};

// The same text as outterm.
struct outshallowterm {
    outshallowterm(TermManager const* mgr, Term_ const* t) : mgr(mgr), term(t) {}
    TermManager const* mgr;
    Term_ const* term;
};

// "[ " then each term followed by " ", then "]".
struct outtermlist {
    outtermlist(TermManager const* mgr, const std::vector<Term_ const*>& terms)
        : mgr(mgr), terms(&terms) {}
    TermManager const* mgr;
    const std::vector<Term_ const*>* terms;
};

// "{ " then each member followed by " ", then "}", in the set's iteration order.
struct outtermset {
    outtermset(TermManager const* mgr, const hsh::HashSet<Term_ const*>& set)
        : mgr(mgr), set(&set) {}
    TermManager const* mgr;
    const hsh::HashSet<Term_ const*>* set;
};

// "{ " then "(key, value) " per entry in the map's iteration order, then "}".
struct outtermmap {
    outtermmap(TermManager const* mgr, const hsh::HashMap<Term_ const*, Term_ const*>& map)
        : mgr(mgr), map(&map) {}
    TermManager const* mgr;
    const hsh::HashMap<Term_ const*, Term_ const*>* map;
};

// A theory literal: the atom's address with bit 0 set when negated. Prints the atom as
// outterm, wrapped in "(not " ... ")" when negated. Any literal type convertible to the word
// (by static_cast) is accepted.
struct outtlit {
    template <class Lit>
    outtlit(TermManager const* mgr, Lit lit) : mgr(mgr), lit(static_cast<std::uintptr_t>(lit)) {}
    TermManager const* mgr;
    std::uintptr_t lit;
};

// "[ " then each literal as outtlit followed by " ", then "]".
template <class Lit>
struct outtlitlist {
    outtlitlist(TermManager const* mgr, const std::vector<Lit>* lits) : mgr(mgr), lits(lits) {}
    TermManager const* mgr;
    const std::vector<Lit>* lits;
};

std::ostream& operator<<(std::ostream& out, const outterm& a);
std::ostream& operator<<(std::ostream& out, const outshallowterm& a);
std::ostream& operator<<(std::ostream& out, const outtermlist& a);
std::ostream& operator<<(std::ostream& out, const outtermset& a);
std::ostream& operator<<(std::ostream& out, const outtermmap& a);
std::ostream& operator<<(std::ostream& out, const outtlit& a);

template <class Lit>
std::ostream& operator<<(std::ostream& out, const outtlitlist<Lit>& a) {
    out << "[ ";
    for (const Lit& l : *a.lits) {
        out << outtlit(a.mgr, l) << " ";
    }
    return out << "]";
}

}  // namespace tarn
