// Statistics and the debugging outputs of the engine: the trail by decision level, the
// per-variable state dump, and the Boolean model in the log. Only the statistics and the
// Boolean-model log are used by the running system.
#include <fstream>
#include <iostream>
#include <sstream>

#include "parser/smtlibtermprinter.h"
#include "sat/dpllsolver.h"
#include "sat/ghostfilter.h"
#include "terms/term.h"
#include "terms/termmanager.h"

namespace tarn {

using dpll::sign;
using dpll::var;

// Appends to `out`, so entries already there stay in front, and the table order below is the order
// of the output.
void DpllSolver::Stats::report(std::vector<std::pair<std::string, std::string>>& out) const {
    const std::pair<const char*, std::uint64_t> fields[] = {
        {":sat-checks", checks},
        {":sat-restarts", restarts},
        {":sat-decisions", decisions},
        {":sat-random-decisions", random_decisions},
        {":sat-propagations", propagations},
        {":sat-theory-propagations", theory_propagations},
        {":sat-watched-clauses-visited", watched_clauses_visited},
        {":sat-binary-watched-clauses-visited", binary_watched_clauses_visited},
        {":sat-conflicts", conflicts},
        {":sat-theory-conflicts", theory_conflicts},
    };
    for (const auto& f : fields) out.emplace_back(f.first, std::to_string(f.second));
}

namespace {

// Any value that is neither true nor false comes out as "l_Undef".
const char* lbool_name(lbool b) {
    return b == l_True ? "l_True" : b == l_False ? "l_False" : "l_Undef";
}

}  // namespace

// Walks the trail once, oldest literal first, with a single index `i` that runs on through both
// loops, so no entry is printed twice.
void DpllSolver::dump_trail(std::ostream& out, bool only_terms) const {
    auto entry = [&](std::size_t i) {
        const Lit l = trail[i];
        const int v = var(l);
        const Term_* t = term_for_proxy(v);
        // Under `only_terms` a variable without a term is dropped, but its level heading still
        // appears, so a level may look empty.
        if (only_terms && !t) return;
        out << (sign(l) ? "~" : " ") << v << ": ";
        if (t) {
            out << t->to_shallow_str();
        } else {
            out << "<NULL>";
        }
        if (reason[v]) out << " <- " << *reason[v];
        out << "\n";
    };
    const std::size_t n = trail_lim.size();
    std::size_t i = 0;
    // trail_lim[lv] is the trail position where level lv ends. With trail_lim = {2, 5} and 7
    // literals, level 0 gets entries 0-1, level 1 gets 2-4 and level 2 gets 5-6.
    for (std::size_t lv = 0; lv < n; ++lv) {
        out << "----- " << lv << " -----\n";
        for (; i < static_cast<std::size_t>(trail_lim[lv]); ++i) entry(i);
    }
    out << "----- " << n << " -----\n";
    // The current level has no end in trail_lim, so it takes the rest of the trail; with no
    // decision made, that is the whole trail under level 0.
    for (; i < trail.size(); ++i) entry(i);
    out << "\n";
    out.flush();
}

void DpllSolver::dump_trail(bool only_terms) const { dump_trail(std::cout, only_terms); }

// Prints every variable, assigned or not. A 0 after "reason:" or "term:" stands for none.
void DpllSolver::debug_dump(std::ostream& out) const {
    out << "BEGIN DPLL DUMP\n  BEGIN VARS\n";
    for (int v = 0; v < next_var(); ++v) {
        const Term_* t = term_for_proxy(v);
        out << "  --- " << v << " ---\n"
            << "  reason: " << (reason[v] ? reason[v]->id() : 0) << "\n"
            << "  assigns: " << lbool_name(assigns[v]) << "\n"
            << "  level: " << level[v] << "\n"
            << "  term: " << (t ? t->get_id() : 0) << "\n"
            << "  activity: " << activity[v] << "\n"
            << "  trail_pos: " << trail_pos[v] << "\n"
            << "  polarity: " << lbool_name(polarity[v]) << "\n";
    }
    out << "  END VARS\nEND DPLL DUMP\n";
    out.flush();
}

void DpllSolver::debug_dump() const { debug_dump(std::cout); }

// Overwrites an existing file. The dump flushes before the stream state is read, so a write that
// fails at that point also gives false, not just a failed open.
bool DpllSolver::debug_dump(const std::string& filename) const {
    std::ofstream f(filename, std::ios::out | std::ios::trunc);
    if (!f) return false;
    debug_dump(f);
    return static_cast<bool>(f);
}

// The verbosity and section test comes first, so a run without this log does not pay for the walk
// over all variables.
void DpllSolver::dump_bool_model() {
    if (logger->verbosity < 4 || !logger->section_enabled("DPLL")) return;
    log(4) << "BOOLEAN MODEL:" << endlog;
    for (int v = 0; v < next_var(); ++v) {
        if (!decision[v] || assigns[v].is_undef()) continue;
        const bool f = assigns[v] == l_False;
        // The line is built in pieces on one logger reference and ends only at `endlog`; a
        // variable without a term shows just its sign and number.
        Logger& l = log(4) << (f ? " ~" : "  ") << v << " : ";
        if (term_for_proxy(v)) {
            if (f) l << "(not ";
            log_term(l, v);
            if (f) l << ")";
        }
        l << endlog;
    }
}

// Works in two passes, because declarations must precede the assertions that use them: the first
// turns trail literals into terms and joins them in `all`, the second prints. It creates terms and
// symbols in the term manager as it goes.
void DpllSolver::dump_trail_smtlib(std::ostream& out, bool only_atoms, bool mark_ghosts,
                                   const TrailEncoder& encode) {
    TermManager* tm = manager;
    struct Entry {
        Lit lit;
        const Term_* term;
        const Term_* encoded;
    };
    std::vector<Entry> entries;
    hsh::HashMap<const Term_*, const Term_*> fresh;
    const Term_* all = tm->make_true();
    for (Lit l : trail) {
        const Term_* t = term_for_proxy(var(l));
        if (!t) continue;
        const Symbol* s = t->get_symbol();
        // Boolean structure is replaced by a fresh constant. If the proxy of (and a b) is true,
        // the script asserts a `_v_` constant, not the conjunction, so it states only what the
        // trail holds.
        const bool connective = s->get_output_type() != tm->get_bool_type() ||
                                s == tm->get_true_symbol() || s == tm->get_false_symbol() ||
                                s == tm->get_and_symbol() || s == tm->get_or_symbol() ||
                                s == tm->get_not_symbol() || s == tm->get_iff_symbol();
        const Term_* used = t;
        if (connective) {
            if (only_atoms) continue;
            auto it = fresh.find(t);
            if (it == fresh.end()) {
                used = tm->make_constant(tm->make_unique_symbol("_v_", tm->get_bool_type()));
                fresh.insert(std::make_pair(t, used));
            } else {
                used = it->second;
            }
        } else if (s->get_arity() == 0 && only_atoms) {
            continue;
        }
        // The sign goes on before encoding, so `encode` sees the complete literal.
        const Term_* e = sign(l) ? tm->make_not(used) : used;
        if (encode) e = encode(e);
        entries.push_back(Entry{l, t, e});
        // Joins the encoded form, so symbols brought in by `encode` get declared too.
        all = tm->make_and(all, e);
    }

    SmtLib2TermPrinter line_printer(tm, nullptr, "", "", true, nullptr);
    SmtLib2TermPrinter decl_printer(tm, nullptr, "", "", true, nullptr);
    std::ostringstream script;
    decl_printer.print_formula(script, all);
    std::istringstream lines(script.str());
    for (std::string line; std::getline(lines, line);) {
        // Keeps only the declarations and drops the printed conjunction, since the literals are
        // asserted one by one below. 13 and 14 are the prefix lengths, trailing blank included.
        if (line.compare(0, 13, "(declare-fun ") == 0 || line.compare(0, 14, "(declare-sort ") == 0) {
            out << line << '\n';
        }
    }
    for (const Entry& e : entries) {
        const int v = var(e.lit);
        // The order matters: null and `lazy_reason` are ruled out before the reason is read as a
        // clause.
        const bool ghost = mark_ghosts && config->ghost_filtering && ghost_filter && reason[v] &&
                           reason[v] != lazy_reason && reason[v]->learnt() &&
                           ghost_filter->is_ghost(e.lit, true);
        out << ";; " << (ghost ? "GHOST" : "") << " id: " << e.term->get_id() << ", lit: "
            << (sign(e.lit) ? "~" : "") << v << '\n';
        // Turns the assertion into a comment, so a ghost stays visible but does not constrain the
        // check; this relies on the atom being printed on one line.
        if (ghost) out << ";; ";
        out << "(assert ";
        line_printer.print_atom(out, e.encoded, true);
        out << ")\n";
    }
    out << "(check-sat)\n";
    out.flush();
}

void DpllSolver::dump_trail_smtlib(bool only_atoms, bool mark_ghosts) {
    dump_trail_smtlib(std::cout, only_atoms, mark_ghosts);
}

}  // namespace tarn
