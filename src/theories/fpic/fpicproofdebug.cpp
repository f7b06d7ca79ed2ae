// Debugging aids for interval proofs: text forms, dumps, a checker that replays every
// resolution step, and a writer that puts each lemma's negation into an SMT-LIB file so an
// external solver can confirm it. Nothing in the solver calls them.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "theories/fpic/fpicproof.h"

namespace tarn {
namespace fp {

// Both numbers in a bound are term ids; the one after >= is not the constant's value.
std::string FpBoundLit::to_str() const {
    std::ostringstream os;
    if (bounded_term) {
        os << (negated() ? "~" : "") << "[" << bounded_term->get_id()
           << " >= " << value_lit.atom()->get_id() << "]";
    } else if (value_lit == tlit_Undef) {
        os << "tlit_Undef";
    } else {
        os << (negated() ? "~" : "") << value_lit.atom()->get_id();
    }
    return os.str();
}

std::string FpBoundLit::to_term_str() const {
    if (bounded_term) {
        return "[" + bounded_term->to_str() + (negated() ? " < " : " >= ") +
               value_lit.atom()->to_str() + "]";
    }
    if (value_lit == tlit_Undef) return "tlit_Undef";
    return (negated() ? "~" : "") + value_lit.atom()->to_str();
}

namespace {

void out_lit(std::ostream& out, const FpBoundLit& l, bool as_terms) {
    out << (as_terms ? l.to_term_str() : l.to_str());
}

void debug_out_litlist(const std::vector<FpBoundLit>& l) {
    for (const FpBoundLit& b : l) std::cout << b.to_str() << " ";
    std::cout << std::endl;
}

}  // namespace

void FpIntervalHyp::debug_dump_rec(std::ostream& out, int indent, bool as_terms) const {
    out << std::string(indent, ' ') << "(HYP ";
    out_lit(out, FpBoundLit{nullptr, tlit}, as_terms);
    out << ")";
}

void FpIntervalLemma::debug_dump_rec(std::ostream& out, int indent, bool as_terms) const {
    out << std::string(indent, ' ') << "(LEMMA";
    // new_tlemma puts the theory literal, which has no term, at the front of a propagation lemma.
    // A first literal with a term therefore marks a lemma that weakens one bound to another.
    if (!literals.empty() && literals[0].bounded_term) out << "-BOUNDS";
    for (const FpBoundLit& l : literals) {
        out << " ";
        out_lit(out, l, as_terms);
    }
    out << ")";
}

// Prints the first premise, then the pivot and premise of each step in chain order. Nothing
// records which nodes were printed, so a shared premise appears again at each use.
void FpIntervalRes::debug_dump_rec(std::ostream& out, int indent, bool as_terms) const {
    // Explicit stack: chains of learnt constraints nest deeply.
    struct Frame {
        FpIntervalRes const* node;
        int indent;
        std::size_t next;  // 0: the first premise is due; k: step k-1 is due
    };
    std::vector<Frame> stack{{this, indent, 0}};
    out << std::string(indent, ' ') << "(RES\n";
    while (!stack.empty()) {
        Frame& f = stack.back();
        // The counter covers the first premise as well as the steps: with two steps it takes the
        // values 0, 1 and 2, and the node is closed at 3.
        if (f.next > f.node->steps.size()) {
            out << ")";
            stack.pop_back();
            continue;
        }
        FpIntervalProof const* p;
        if (f.next == 0) {
            p = f.node->first_premise;
        } else {
            out << " ";
            out_lit(out, f.node->steps[f.next - 1].first, as_terms);
            out << "\n";
            p = f.node->steps[f.next - 1].second;
        }
        // The counter is advanced and the indent copied before the push below, which may
        // reallocate the stack and leave f dangling.
        ++f.next;
        const int child_indent = f.indent + 1;
        if (auto r = dynamic_cast<FpIntervalRes const*>(p)) {
            out << std::string(child_indent, ' ') << "(RES\n";
            stack.push_back({r, child_indent, 0});
        } else if (p) {
            p->debug_dump_rec(out, child_indent, as_terms);
        }
    }
}

void FpIntervalProof::debug_dump(bool as_terms) const {
    debug_dump_rec(std::cout, 0, as_terms);
    std::cout << std::endl;
}

void FpIntervalProofManager::debug_dump_proof(FpIntervalProof const* p, std::ostream& out,
                                              int indent) {
    if (p) p->debug_dump_rec(out, indent, false);
}

void FpIntervalProofManager::debug_dump_proof(FpIntervalProof const* p) {
    std::cout << "BEGIN PROOF\n";
    debug_dump_proof(p, std::cout, 0);
    std::cout << "\nEND PROOF" << std::endl;
}

// Brings a clause into a canonical form without duplicates, so that comparing two vectors compares
// them as sets of literals.
void FpIntervalProofManager::debug_sort_for_check(std::vector<FpBoundLit>& l) {
    std::sort(l.begin(), l.end(), Lemma_lt());
    l.erase(std::unique(l.begin(), l.end()), l.end());
}

// Computes the clause each node derives, premises before conclusions, and compares the root's
// clause with expected, or with the empty clause if expected is null. Lemmas are taken as given:
// only the resolution steps are checked, not the arithmetic. Hypotheses count as unit clauses.
// Each failure prints a message, frees the computed clauses and returns false.
bool FpIntervalProofManager::debug_check_unsat_proof(FpIntervalProof const* root,
                                                     std::vector<FpBoundLit>* expected) {
    using Clause = std::vector<FpBoundLit>;
    // A symbolic-rounding wrapper is checked through its interval refutation.
    while (auto sr = dynamic_cast<FpIntervalSymbolicRounding const*>(root)) root = sr->sub;
    // A null entry marks a node that was reached but whose clause is not computed yet. The map
    // owns the clauses.
    hsh::HashMap<FpIntervalProof const*, Clause*> clauses;
    auto free_all = [&clauses]() {
        for (auto& kv : clauses) delete kv.second;
        clauses.clear();
    };
    auto fail = [&](const Clause* got) {
        std::cout << "ERROR, expected: ";
        if (expected)
            debug_out_litlist(*expected);
        else
            std::cout << "<empty>";
        std::cout << ", GOT: ";
        // A null clause means that a resolution step itself failed, and the list is then printed
        // empty.
        debug_out_litlist(got ? *got : Clause());
        std::cout << std::flush;
        free_all();
        return false;
    };
    auto unsupported = [&]() {
        std::cout << "ERROR, unsupported proof node" << std::endl;
        free_all();
        return false;
    };
    if (!root) return unsupported();
    std::vector<FpIntervalProof const*> stack{root};
    while (!stack.empty()) {
        FpIntervalProof const* n = stack.back();
        auto it = clauses.find(n);
        // A premise needed by several nodes can be on the stack more than once; the later visits
        // find its clause ready and drop out.
        if (it != clauses.end() && it->second) {
            stack.pop_back();
            continue;
        }
        if (it == clauses.end()) clauses.insert({n, nullptr});
        if (auto h = dynamic_cast<FpIntervalHyp const*>(n)) {
            stack.pop_back();
            clauses[n] = new Clause{FpBoundLit{nullptr, h->tlit}};
            continue;
        }
        if (auto l = dynamic_cast<FpIntervalLemma const*>(n)) {
            stack.pop_back();
            Clause* c = new Clause(l->literals);
            debug_sort_for_check(*c);
            clauses[n] = c;
            continue;
        }
        auto r = dynamic_cast<FpIntervalRes const*>(n);
        // Other node kinds, such as the rounding-mode lemmas, have no clause form here.
        if (!r) return unsupported();
        bool pushed = false;
        auto need = [&](FpIntervalProof const* p) {
            auto jt = clauses.find(p);
            if (jt == clauses.end() || !jt->second) {
                stack.push_back(p);
                pushed = true;
            }
        };
        if (!r->first_premise) return unsupported();
        need(r->first_premise);
        for (const auto& s : r->steps) {
            if (!s.second) return unsupported();
            need(s.second);
        }
        // The node stays on the stack below its premises and is visited again once their clauses
        // exist.
        if (pushed) continue;
        stack.pop_back();
        Clause C = *clauses[r->first_premise];
        for (const auto& s : r->steps) {
            // The clause so far must contain ~l and the step's premise l, and neither may contain
            // the opposite one as well. With l = a, the clauses ~a, b and a, c give b, c.
            const FpBoundLit l = s.first;
            const Clause& D = *clauses[s.second];
            Clause R;
            bool found = false;
            for (const FpBoundLit& x : C) {
                if (x == ~l) {
                    found = true;
                } else if (x == l) {
                    return fail(nullptr);
                } else {
                    R.push_back(x);
                }
            }
            if (!found || D.empty()) return fail(nullptr);
            found = false;
            for (const FpBoundLit& x : D) {
                if (x == l) {
                    found = true;
                } else if (x == ~l) {
                    return fail(nullptr);
                } else {
                    R.push_back(x);
                }
            }
            if (!found) return fail(nullptr);
            // Both sides may contribute the same literal, which must be kept only once.
            debug_sort_for_check(R);
            C.swap(R);
        }
        clauses[n] = new Clause(std::move(C));
    }
    Clause G = *clauses[root];
    bool ok;
    if (expected) {
        // This reorders the caller's vector in place and drops its duplicates.
        debug_sort_for_check(*expected);
        debug_sort_for_check(G);
        ok = *expected == G;
    } else {
        ok = G.empty();
    }
    if (!ok) return fail(&G);
    free_all();
    return true;
}

// Collects each lemma reachable through resolution nodes once and writes one file for each. Other
// node kinds are not entered, so root should be the interval refutation itself rather than a
// symbolic-rounding node around it.
void FpIntervalProofManager::debug_dump_lemmas(FpIntervalProof const* root) {
    std::vector<FpIntervalLemma const*> lemmas;
    hsh::HashSet<FpIntervalProof const*> seen;
    std::vector<FpIntervalProof const*> stack{root};
    while (!stack.empty()) {
        FpIntervalProof const* n = stack.back();
        stack.pop_back();
        if (!seen.insert(n).second || !n) continue;
        if (auto l = dynamic_cast<FpIntervalLemma const*>(n)) {
            lemmas.push_back(l);
        } else if (auto r = dynamic_cast<FpIntervalRes const*>(n)) {
            stack.push_back(r->first_premise);
            for (const auto& s : r->steps) stack.push_back(s.second);
        }
    }
    for (std::size_t i = 0; i < lemmas.size(); ++i) {
        // The disjunction starts from false, its neutral element. The file asks about the negated
        // lemma, so the answer unsat confirms that the lemma is valid.
        Term_ const* T = mgr->make_false();
        for (const FpBoundLit& b : lemmas[i]->literals) {
            const TheoryLit l = b.to_lit(mgr);
            Term_ const* a = l.negated() ? mgr->make_not(l.atom()) : l.atom();
            T = mgr->make_or(T, a);
        }
        // Numbers follow the walk, which takes the last step's premise first. Files go to the
        // working directory and overwrite those of an earlier run, but a shorter run leaves the
        // higher-numbered old files in place.
        const std::string name = "iclemma_" + std::to_string(i) + ".smt2";
        std::ofstream f(name, std::ios::trunc);
        if (!f) {
            std::cout << "could not open " << name << std::endl;
            // A file that cannot be opened costs only its own lemma; the numbering of the others
            // does not change.
            continue;
        }
        f << ";; lemma: " << static_cast<const void*>(lemmas[i]) << std::endl;
        SmtLib2TermPrinter printer(mgr, nullptr, "", "", true, nullptr);
        printer.print_formula(f, mgr->make_not(T));
        f << "(check-sat)" << std::endl;
    }
}

}  // namespace fp
}  // namespace tarn
