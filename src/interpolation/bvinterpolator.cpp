// The bit-vector interpolation driver, the conventions its techniques share (literal text,
// conflict partition, side formulas), equality substitution, the splitting of AB-mixed
// equalities and the two debug dumps.
#include "theories/bv/bvinterpolator.h"

#include <fstream>
#include <sstream>

#include "interpolation/bvbitinterpolator.h"
#include "interpolation/bvliainterpolator.h"
#include "interpolation/eqitpmap.h"
#include "interpolation/eqsubstinterpolator.h"
#include "interpolation/tclassifier.h"
#include "parser/smtlibtermprinter.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/bv/lazy/bvlazyinterface.h"

namespace tarn {
namespace bv {
namespace lazy {

// ---------------------------------------------------------------- shared conventions

std::string Interpolator::outtlit(TermManager* m, TheoryLit l) {
    std::ostringstream out;
    SmtLib2TermPrinter printer(m, nullptr, "", "", true, nullptr);
    if (l.negated()) out << "(not ";
    printer.print_atom(out, l.atom(), true);
    if (l.negated()) out << ")";
    return out.str();
}

// B is tested first, so a literal that fits both sides goes to B. The techniques and the dumps in
// this document decide sides through this test and therefore split a conflict alike. An atom that
// fits neither side throws.
bool Interpolator::is_B_literal(TermManager* m, itp::TheoryAtomClassifier* c, TheoryLit l) {
    const itp::TheoryAtomClassifier::status s = c->classify_atom(l.atom());
    if (c->is_B_colorable(s)) return true;
    if (c->is_A_colorable(s)) return false;
    throw Exception("Bad classification for lit " + outtlit(m, l) + ": " + c->to_str(s));
}

Term_ const* Interpolator::lit_formula(TermManager* m, TheoryLit l) {
    return l.negated() ? m->make_not(l.atom()) : l.atom();
}

// Starts from true, which is also the result for an empty side.
Term_ const* Interpolator::conjunction(TermManager* m, const std::vector<TheoryLit>& lits) {
    Term_ const* f = m->make_true();
    for (const TheoryLit l : lits) f = m->make_and(f, lit_formula(m, l));
    return f;
}

// Each literal goes to exactly one list, in the order of the conflict. The results are appended,
// so callers pass empty vectors.
void Interpolator::partition(TermManager* m, itp::TheoryAtomClassifier* c,
                             const std::vector<TheoryLit>& lits, std::vector<TheoryLit>& a_lits,
                             std::vector<TheoryLit>& b_lits) {
    for (const TheoryLit l : lits) (is_B_literal(m, c, l) ? b_lits : a_lits).push_back(l);
}

// ---------------------------------------------------------------- driver

Interpolator::Interpolator(TermManager* manager, AtomMap* atoms, Mode mode,
                           bool proof_simplification)
    : manager(manager), bit(new BitInterpolator(manager, atoms, proof_simplification)), mode(mode) {
    // Mode 0 and 1 build both word-level techniques, 2 only equality substitution, 3 only the LIA
    // one. The conditions must match those in get_interpolant, which uses the pointers without a
    // null test.
    if (mode == 0 || mode == 1 || mode == 3) lia = new LiaInterpolator(manager);
    if (mode == 0 || mode == 1 || mode == 2) eq_subst = new EqSubstInterpolator(manager);
    // Comes after the techniques are created, so that those that exist receive the driver's own
    // logger until a caller sets another.
    set_logger(&own_logger);
}

Interpolator::~Interpolator() {
    delete eq_subst;
    delete lia;
    delete bit;
}

void Interpolator::set_logger(Logger* l) {
    logger = l;
    bit->set_logger(l);
    if (lia) lia->set_logger(l);
    if (eq_subst) eq_subst->set_logger(l);
}

void Interpolator::set_termination_test(const TerminationTest* t) {
    bit->set_termination_test(t);
    if (lia) lia->set_termination_test(t);
}

// Tries the techniques of the mode in turn; null from one passes the conflict on to the next. The
// orders are E L B for mode 0, L E B for 1, E B for 2 and L B for 3. If LIA gives up in mode 1 and
// substitution answers, call_trace gains "LE".
Term_ const* Interpolator::get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p) {
    auto trace = [this](char k) {
        if (call_trace) call_trace->push_back(k);
    };
    if (mode == 0 || mode == 2) {
        trace('E');
        if (Term_ const* r = eq_subst->get_interpolant(c, p)) return r;
    }
    if (mode == 0 || mode == 1 || mode == 3) {
        trace('L');
        // The conflict is loaded first; the call on the next line takes neither the classifier nor
        // the proof.
        lia->init(c, p);
        if (Term_ const* r = lia->get_interpolant(false)) return r;
        if (mode == 1) {
            trace('E');
            if (Term_ const* r = eq_subst->get_interpolant(c, p)) return r;
        }
    }
    // The last resort for each mode, and the only technique whose result is returned without a
    // null test.
    trace('B');
    return bit->get_interpolant(c, p);
}

// Rewrites a conflict so that no literal mixes the sides. A mixed equality a = b with common term
// t in `eqs` becomes the two literals a = t and b = t, one for each side; other literals are kept
// as they are.
std::pair<proof::Proof*, proof::Proof*> Interpolator::split_mixed_proof(
    itp::TheoryAtomClassifier* c, BvProof* p, itp::EqItpMap& eqs) {
    std::vector<TheoryLit> lits;
    lits.reserve(p->lits.size());
    for (const TheoryLit l : p->lits) {
        auto it = eqs.entries.find(l.atom());
        if (it != eqs.entries.end()) {
            // The split works for equalities only: from a != b it does not follow that both a != t
            // and b != t hold.
            if (l.negated()) throw error("can't handle negated AB-mixed equality");
            const itp::EqItpInfo& info = it->second;
            lits.emplace_back(make_interface_equality(manager, info.A_term, info.common_term),
                              false);
            lits.emplace_back(make_interface_equality(manager, info.B_term, info.common_term),
                              false);
            continue;
        }
        // A literal without an entry in `eqs` has to fit one side already, since there is no
        // common term to split it with.
        const itp::TheoryAtomClassifier::status s = c->classify(l.atom(), false);
        if (!c->is_A_colorable(s) && !c->is_B_colorable(s)) {
            throw error("splitting of AB-mixed terms not supported");
        }
        lits.push_back(l);
    }
    // The whole rewritten conflict is one new proof, so the second place of the pair stays null.
    return {new BvProof(lits), nullptr};
}

// ---------------------------------------------------------------- dumps

namespace {

// Opens a dump file (created or truncated); a failed open is logged.
bool open_dump(std::ofstream& out, const std::string& name, Logger* logger) {
    out.open(name, std::ios::out | std::ios::trunc);
    if (out) return true;
    if (logger) (*logger)("BV") << loglevel(1) << "can't write file `" << name << "'" << endlog;
    return false;
}

void print_whole_formula(TermManager* m, std::ostream& out, Term_ const* f) {
    SmtLib2TermPrinter printer(m, nullptr, "", "", true, nullptr);
    printer.print_formula(out, f);
}

void print_single_term(TermManager* m, std::ostream& out, Term_ const* t, bool newlines) {
    SmtLib2TermPrinter printer(m, nullptr, "", "", true, nullptr);
    printer.print_term(out, t, newlines);
}

}  // namespace

// Writes two solver queries that are both unsatisfiable if the interpolant is right: A with the
// negated interpolant, and B with the interpolant.
void Interpolator::dump_interpolation_check(itp::TheoryAtomClassifier* c, BvProof* p,
                                            Term_ const* interpolant) {
    // Static, so the numbering runs across all interpolators of the process. It starts again with
    // each run, which then overwrites files of the same number.
    static int counter = 0;
    std::vector<TheoryLit> a_lits, b_lits;
    partition(manager, c, p->lits, a_lits, b_lits);
    Term_ const* a = conjunction(manager, a_lits);
    Term_ const* b = conjunction(manager, b_lits);
    const std::string n = std::to_string(++counter);
    std::ofstream out;
    if (open_dump(out, "a_implies_itp." + n + ".smt", logger)) {
        print_whole_formula(manager, out, a);
        out << "; negated interpolant\n(assert\n";
        print_single_term(manager, out, manager->make_not(interpolant), true);
        out << ")\n(check-sat)\n";
    }
    // Closing a file that never opened sets the stream's fail bit. Clearing it lets the second
    // dump start from a good state.
    out.close();
    out.clear();
    if (open_dump(out, "b_and_itp." + n + ".smt", logger)) {
        print_whole_formula(manager, out, b);
        out << "; interpolant\n(assert\n";
        print_single_term(manager, out, interpolant, true);
        out << ")\n(check-sat)\n";
    }
}

// Writes the conflict as one interpolation query, with a group name on each literal's assertion.
void Interpolator::dump_interpolation_problem(itp::TheoryAtomClassifier* c, BvProof* p) {
    static int counter = 0;
    std::vector<TheoryLit> a_lits, b_lits;
    partition(manager, c, p->lits, a_lits, b_lits);
    // Formed over both sides, so that what the printer puts before the assertion covers the
    // symbols of A and B.
    Term_ const* all = conjunction(manager, p->lits);
    const std::string n = std::to_string(++counter);
    std::ostringstream whole;
    print_whole_formula(manager, whole, all);
    std::ofstream out;
    if (!open_dump(out, "itp_query." + n + ".smt", logger)) return;
    std::istringstream lines(whole.str());
    // Copies only the text before the first line that begins with "(assert"; the assertions are
    // then written one per literal, because each needs its own group.
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 7, "(assert") == 0) break;
        out << line << "\n";
    }
    // A negated atom p of the A side comes out as (assert (! (not p) :interpolation-group .gA)).
    auto side = [&](const char* title, const std::vector<TheoryLit>& lits, const char* group) {
        out << title;
        for (const TheoryLit l : lits) {
            out << "(assert (! ";
            print_single_term(manager, out, lit_formula(manager, l), false);
            out << " :interpolation-group " << group << "))\n";
        }
    };
    side("; A\n", a_lits, ".gA");
    side("; B\n", b_lits, ".gB");
    out << "\n(check-sat)\n(get-interpolant (.gA))\n";
}

// ---------------------------------------------------------------- equality substitution

void EqSubstInterpolator::partition(BvProof* p, std::vector<TheoryLit>& a_lits,
                                    std::vector<TheoryLit>& b_lits) {
    // Same split as Interpolator::partition, with the chosen side logged for each literal.
    for (const TheoryLit l : p->lits) {
        const bool to_b = Interpolator::is_B_literal(manager, classifier, l);
        (to_b ? b_lits : a_lits).push_back(l);
        if (logger) (*logger)("BV") << loglevel(4) << (to_b ? " B" : " A") << endlog;
    }
}

Term_ const* EqSubstInterpolator::get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p) {
    // Has to be set before partition, which reads the classifier from the member.
    classifier = c;
    std::vector<TheoryLit> a_lits, b_lits;
    partition(p, a_lits, b_lits);
    itp::EqSubstInterpolator esi(manager, classifier);
    // Returned as it is: a null result makes the driver go on to its next technique.
    return esi.get_interpolant(a_lits, b_lits);
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
