// Debugging aids, called by no normal run: an LA proof printed as an indented tree, and the
// files with which an external solver confirms an interpolant (A and not I, B and I must be
// unsatisfiable). The files go to the working directory under fixed numbered names.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include "interpolation/lainterpolator.h"
#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "theories/laz/lazproof.h"

namespace tarn {
namespace la {

// Prints to standard output and returns that same stream, so the caller can go on writing to it.
std::ostream& Interpolator::debug_dump(const LaProof* p) {
    do_debug_dump(p, 0);
    std::cout << "\n";
    std::cout.flush();
    return std::cout;
}

// Prints the tree in preorder from an explicit stack, so deep proofs do not exhaust the call
// stack. Shared nodes are printed again under each parent.
void Interpolator::do_debug_dump(const LaProof* root, int depth) {
    std::ostream& os = std::cout;
    // (node, depth, text to print after it); a null node with text only closes a parenthesis.
    struct Item {
        const proof::Proof* node;
        int depth;
        // Written ahead of the indentation: a child carries a newline here and so starts on a line
        // of its own, while the root carries an empty text.
        const char* before;
        bool close;
    };
    std::vector<Item> stack{{root, depth, "", false}};
    // The equation of a constraint, dropped again when it was made for printing only.
    auto print_rhs = [&](int c, int dir) {
        const std::size_t before = equations.size();
        Equation* e = get_as_rhs(c, dir);
        os << e->to_str(true);
        // get_as_rhs may append a new equation to the list or return one that is already there. It
        // is deleted only if the list grew and e is its last entry; otherwise it is still in use
        // elsewhere.
        if (equations.size() > before && equations.back() == e) {
            delete e;
            equations.pop_back();
        }
    };
    while (!stack.empty()) {
        // A copy, because the item is popped at once and the pushes in children may move the
        // vector's storage while it.depth is still being read.
        const Item it = stack.back();
        stack.pop_back();
        if (it.close) {
            os << ")";
            os.flush();
            continue;
        }
        os << it.before << std::string(it.depth, ' ');
        const proof::Proof* n = it.node;
        auto children = [&](const proof::Proof* a, const proof::Proof* b) {
            // The stack reverses the order, so the closing parenthesis goes in first and the first
            // child last. A LACOMB at depth 0 prints its factors, then both children one space in,
            // then ")".
            stack.push_back({nullptr, 0, "", true});
            if (b) stack.push_back({b, it.depth + 1, "\n", false});
            stack.push_back({a, it.depth + 1, "\n", false});
        };
        if (auto* h = dynamic_cast<const LaHyp*>(n)) {
            os << "(LAHYP: " << h->constraint << " " << h->sign << " -> ";
            print_rhs(h->constraint, h->sign);
            // Without a classifier, or for a zero constraint, no literal is looked up and the
            // entry ends after its equation.
            const TheoryLit l =
                classifier && !is_zero_constr(h->constraint) ? to_lit(h->constraint) : tlit_Undef;
            if (l != tlit_Undef) {
                os << " " << (l.negated() ? "(not " : "") << outterm(manager, l.atom())
                   << (l.negated() ? ")" : "") << " "
                   << classifier->to_str(classifier->classify(l.atom(), false));
            }
            os << ")";
        } else if (auto* c = dynamic_cast<const LaComb*>(n)) {
            os << "(LACOMB: " << rational_text(c->factor1()) << " " << rational_text(c->factor2());
            children(c->proof1, c->proof2);
        } else if (auto* t = dynamic_cast<const laz::LaZTighteningProof*>(n)) {
            // The last id is the tightened constraint and heads the entry, or 0 if there are no
            // ids. The loop stops at the shorter of the two lists.
            os << "(LATIGHTHYP: " << (t->ids.empty() ? 0 : t->ids.back()) << " ";
            for (std::size_t i = 0; i < t->factors.size() && i < t->ids.size(); ++i) {
                os << rational_text(t->factors[i]) << "*" << t->ids[i] << " ";
            }
            os << ")";
        } else if (auto* m = dynamic_cast<const LaCombImp*>(n)) {
            os << "(LACOMBIMP: " << m->constraint << " " << m->sign << " -> ";
            print_rhs(m->constraint, m->sign);
            children(m->proof, nullptr);
        } else if (auto* q = dynamic_cast<const LaNeq*>(n)) {
            os << "(LANEQ: " << q->constraint;
            children(q->proof1, q->proof2);
        } else if (auto* f = dynamic_cast<const LaFakeHyp*>(n)) {
            os << "(LAFAKEHYP: " << f->constraint << " " << f->sign << " " << f->row->to_str(true)
               << ")";
        } else {
            // A null first child lands here too, since every cast of a null pointer gives null;
            // the dump prints its address and goes on.
            os << "(UNKNOWN: " << static_cast<const void*>(n) << ")";
        }
        os.flush();
    }
}

// Rebuilds both sides from the constraints the proof uses, sorted by the classifier's colour for
// each atom, and writes them out with the interpolant.
void Interpolator::debug_dump_interpolation_check(proof::Proof* p, Term_ const* itp) {
    Term_ const* a = manager->make_true();
    Term_ const* b = manager->make_true();
    auto add = [&](TheoryLit l) {
        if (l == tlit_Undef) return;
        const itp::TheoryAtomClassifier::status st = classify(l.atom());
        Term_ const* t = l.negated() ? manager->make_not(l.atom()) : l.atom();
        // B is asked first, so a literal that fits both sides joins b. One that fits neither is
        // left out of both formulas.
        if (classifier->is_B_colorable(st)) {
            b = manager->make_and(b, t);
        } else if (classifier->is_A_colorable(st)) {
            a = manager->make_and(a, t);
        }
    };
    hsh::HashSet<const proof::Proof*> seen;
    // The stack is a member shared with other walks, so anything left on it must go before this
    // one starts.
    proof_stack.clear();
    proof_stack.push_back(p);
    while (!proof_stack.empty()) {
        proof::Proof* n = proof_stack.back();
        proof_stack.pop_back();
        // Null children are dropped here, and a node reached by several parents adds its literal
        // once.
        if (!n || !seen.insert(n).second) continue;
        if (auto* h = dynamic_cast<LaHyp*>(n)) {
            if (!is_zero_constr(h->constraint)) add(to_lit(h->constraint));
        } else if (auto* c = dynamic_cast<LaComb*>(n)) {
            proof_stack.push_back(c->proof1);
            proof_stack.push_back(c->proof2);
        } else if (auto* m = dynamic_cast<LaCombImp*>(n)) {
            proof_stack.push_back(m->proof);
            const TheoryLit l = to_lit(m->constraint);
            // The node uses the negation of its constraint as a hypothesis, so the complement is
            // what belongs to the side's formula; the external proof likewise builds a hypothesis
            // from the negated literal.
            if (l != tlit_Undef) add(~l);
        } else if (auto* t = dynamic_cast<laz::LaZTighteningProof*>(n)) {
            for (int id : t->ids) add(to_lit(id));
        } else if (auto* f = dynamic_cast<LaFakeHyp*>(n)) {
            add(to_lit(f->constraint));
        } else if (auto* q = dynamic_cast<LaNeq*>(n)) {
            proof_stack.push_back(q->proof1);
            proof_stack.push_back(q->proof2);
            const TheoryLit l = to_lit(q->constraint);
            // Built afresh from the atom, so the sign that to_lit returned plays no part.
            if (l != tlit_Undef) add(TheoryLit(l.atom(), true));
        } else if (auto* s = dynamic_cast<LaEqSplitLemma*>(n)) {
            const itp::TheoryAtomClassifier::status st = classify(s->eq);
            if (classifier->is_B_colorable(st)) {
                // The side that owns the equality becomes false, and conjoining more literals
                // keeps it unsatisfiable, so the check on that side holds for any interpolant.
                b = manager->make_false();
            } else if (classifier->is_A_colorable(st)) {
                a = manager->make_false();
            }
        }
    }
    // Taken once, so the five files of one call carry the same number.
    const int k = dump_counter++;
    const std::pair<const char*, Term_ const*> files[5] = {
        {"la_a_imp_itp.%03d.smt2", manager->make_and(a, manager->make_not(itp))},
        {"la_b_and_itp.%03d.smt2", manager->make_and(b, itp)},
        {"la_a.%03d.smt2", a},
        {"la_b.%03d.smt2", b},
        {"la_itp.%03d.smt2", itp}};
    for (int i = 0; i < 5; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, files[i].first, k);
        std::ofstream out(name);
        if (!out) continue;
        SmtLib2TermPrinter printer(manager, nullptr, "QF_LRA", "", true, nullptr);
        printer.print_formula(out, files[i].second);
        // The first two files are the checks and get the solver command; the other three hold a, b
        // and the interpolant for inspection.
        if (i < 2) out << "(check-sat)\n";
    }
}

}  // namespace la
}  // namespace tarn
