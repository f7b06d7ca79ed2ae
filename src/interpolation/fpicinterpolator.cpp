// Interpolants of interval conflicts: a labelled interpolation system over the interval
// solver's resolution proofs. Hypotheses take the colour of their atom's group, lemmas the
// colour of their local bounds, literals and bounds the colour of their terms; shared items
// resolve by the algorithm; leaves get partial interpolants from their colour and resolution
// steps combine them by the colour of their pivot.
#include "theories/fpic/fpicinterpolator.h"

#include <fstream>

#include "interpolation/eqsubstinterpolator.h"
#include "interpolation/tclassifier.h"
#include "parser/smtlibtermprinter.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/fp/fpsolverhelpers.h"
#include "util/logger.h"

namespace tarn {
namespace fp {

using Status = itp::TheoryAtomClassifier::status;

FpIntervalInterpolator::FpIntervalInterpolator(TermManager* mgr, bool inline_eq,
                                               itp::Interpolator::Algorithm algorithm)
    : mgr(mgr), inline_eq(inline_eq), algorithm(algorithm) {}

FpIntervalInterpolator::~FpIntervalInterpolator() = default;

// ---------------------------------------------------------------- entry

Term_ const* FpIntervalInterpolator::get_interpolant(itp::TheoryAtomClassifier* c,
                                                     FpIntervalProof* p) {
    cache.clear();
    to_process.clear();
    lit_colors.clear();
    bound_colors.clear();
    proof_colors.clear();
    classifier = c;
    if (auto rl = dynamic_cast<FpRoundingLemma*>(p)) {
        switch (classifier->classify(rl->term, false)) {
            case Status::A_LOCAL:
                return mgr->make_false();
            case Status::B_LOCAL:
                return mgr->make_true();
            case Status::AB_COMMON:
                return common_rounding_lemma_interpolant(rl->term);
            default:
                throw error("uncolorable rounding variable");
        }
    }
    if (auto sr = dynamic_cast<FpIntervalSymbolicRounding*>(p))
        return symbolic_rounding_interpolant(sr);
    if (auto eq = dynamic_cast<FpRoundingEqProof*>(p)) return rounding_eq_interpolant(eq);
    return do_get_interpolant(p);
}

// The lemma "t is one of the four modes" over a common t can hold literals of both sides: an
// equality the input states in A is an A literal. Whatever mode the A literals exclude, t takes
// one of the others, so the disjunction of the B literals interpolates the lemma (true when
// all four are B's, false when none is).
Term_ const* FpIntervalInterpolator::common_rounding_lemma_interpolant(Term_ const* t) {
    Term_ const* itp = nullptr;
    int b_lits = 0;
    for (int i = 0; i < 4; ++i) {
        Term_ const* e = mgr->make_equal(t, rounding_constant(mgr, i));
        if (!classifier->is_B_colorable(classifier->classify_atom(e))) continue;
        ++b_lits;
        itp = itp ? mgr->make_or(itp, e) : e;
    }
    if (b_lits == 4) return mgr->make_true();
    return itp ? itp : mgr->make_false();
}

// The inner derivation holds only under the modes its equalities fix. Each fixed term gives way
// to its constant, and an equality over a shared term guards the result from the side that
// holds it, so that the answer interpolates the whole conflict whichever side the fixing
// literal and the rounding-dependent deductions lie on. An equality over a term local to one
// side needs no guard: the inner interpolant cannot name that term, and the side that holds
// the equality is the side whose deductions use it.
Term_ const* FpIntervalInterpolator::symbolic_rounding_interpolant(FpIntervalSymbolicRounding* p) {
    Term_ const* itp = do_get_interpolant(p->sub);
    std::vector<Term_ const*> from, to;
    std::vector<Term_ const*> fixed;  // the rounding term of each equality
    for (Term_ const* e : p->atoms) {
        if (!e || e->get_arity() != 2) throw error("unknown proof step");
        Term_ const* x = e->get_child(0);
        Term_ const* y = e->get_child(1);
        Symbol const* s = x->get_symbol();
        const bool x_const = mgr->is_fprounding_even(s) || mgr->is_fprounding_zero(s) ||
                             mgr->is_fprounding_plus_inf(s) || mgr->is_fprounding_minus_inf(s);
        if (x_const) {
            from.push_back(y);
            to.push_back(x);
        } else {
            from.push_back(x);
            to.push_back(y);
        }
        fixed.push_back(from.back());
    }
    if (!from.empty()) itp = mgr->substitute(itp, from, to);
    for (std::size_t i = 0; i < p->atoms.size(); ++i) {
        const Status t = classifier->classify(fixed[i], false);
        if (t == Status::A_LOCAL || t == Status::B_LOCAL) continue;
        if (t != Status::AB_COMMON) throw error("uncolorable rounding variable");
        Term_ const* e = p->atoms[i];
        const Status u = classifier->classify_atom(e);
        if (classifier->is_B_colorable(u)) {
            itp = mgr->make_or(mgr->make_not(e), itp);
        } else if (classifier->is_A_colorable(u)) {
            itp = mgr->make_and(e, itp);
        } else {
            throw error("unclassifiable hyp");
        }
    }
    return itp;
}

// The six equalities of the constants are on both sides of every such request, unless the
// conflict's clause placed one; the answer is the congruence interpolant of the side solver's
// proof.
Term_ const* FpIntervalInterpolator::rounding_eq_interpolant(FpRoundingEqProof* p) {
    if (!p->solver || !p->proof) throw error("unknown proof step");
    if (rounding_eqs.empty()) {
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j)
                rounding_eqs.push_back(make_interface_equality(mgr, rounding_constant(mgr, i),
                                                               rounding_constant(mgr, j)));
        }
    }
    // An equality of two constants that the conflict's clause holds keeps the side the clause
    // gave it: (= RTZ RTP) stated in A and coloured A is an A hypothesis, not common ground.
    for (Term_ const* e : rounding_eqs) {
        if (classifier->classify_atom(e) != Status::UNKNOWN) continue;
        classifier->add_A_atom(e);
        classifier->add_B_atom(e);
    }
    euf::Interpolator euf_itp(mgr, p->solver);
    return euf_itp.get_interpolant(classifier, p->proof);
}

Term_ const* FpIntervalInterpolator::do_get_interpolant(FpIntervalProof* p) {
    // Inlining over no hypotheses would answer true for any proof.
    if (!p) throw error("unknown proof step");
    if (inline_eq) {
        if (Term_ const* itp = get_eq_interpolant(p)) return itp;
    }
    assign_colors(p);
    to_process.clear();
    to_process.push_back(p);
    while (!to_process.empty()) {
        FpIntervalProof* n = to_process.back();
        if (find_in_cache(n)) {
            to_process.pop_back();
            continue;
        }
        if (auto h = dynamic_cast<FpIntervalHyp*>(n)) {
            handle_hyp(h);
        } else if (auto l = dynamic_cast<FpIntervalLemma*>(n)) {
            handle_lemma(l);
        } else if (auto r = dynamic_cast<FpIntervalRes*>(n)) {
            handle_res(r);
        } else {
            throw error("unknown proof step");
        }
    }
    return find_in_cache(p);
}

// ---------------------------------------------------------------- equality inlining

void FpIntervalInterpolator::push_premises(FpIntervalRes* r) {
    to_process.push_back(r->first_premise);
    for (const FpIntervalRes::Step& s : r->steps) to_process.push_back(s.second);
}

bool FpIntervalInterpolator::collect_hyps(FpIntervalProof* p, std::vector<TheoryLit>& a,
                                          std::vector<TheoryLit>& b, bool inlining) {
    to_process.clear();
    to_process.push_back(p);
    while (!to_process.empty()) {
        FpIntervalProof* n = to_process.back();
        to_process.pop_back();
        if (!n || !cache.insert({n, nullptr}).second) continue;
        if (auto r = dynamic_cast<FpIntervalRes*>(n)) {
            push_premises(r);
            continue;
        }
        auto h = dynamic_cast<FpIntervalHyp*>(n);
        if (!h) continue;
        Term_ const* atom = h->tlit.atom();
        const Status u = atom ? classifier->classify_atom(atom) : Status::UNKNOWN;
        if (u == Status::A_LOCAL) {
            a.push_back(h->tlit);
            if (inlining) proof_colors[h] = COLOR_A;
        } else if (u == Status::B_LOCAL) {
            b.push_back(h->tlit);
            if (inlining) proof_colors[h] = COLOR_B;
        } else if (u == Status::AB_COMMON) {
            // Inlining gives way to colouring, which handles such hypotheses.
            if (inlining) return false;
            a.push_back(h->tlit);
            b.push_back(h->tlit);
        } else {
            throw error("bad status hyp");
        }
    }
    return true;
}

Term_ const* FpIntervalInterpolator::get_eq_interpolant(FpIntervalProof* p) {
    itp::EqSubstInterpolator eqs(mgr, classifier);
    std::vector<TheoryLit> a, b;
    const bool ok = collect_hyps(p, a, b, true);
    cache.clear();
    to_process.clear();
    Term_ const* itp = ok ? eqs.get_interpolant(a, b) : nullptr;
    if (!itp) proof_colors.clear();
    return itp;
}

// ---------------------------------------------------------------- colouring

void FpIntervalInterpolator::color_hyp(FpIntervalHyp* h) {
    Term_ const* atom = h->tlit.atom();
    if (!atom) throw error("unclassifiable hyp");
    const Status u = classifier->classify_atom(atom);
    if (u > Status::AB_COMMON) throw error("unclassifiable hyp");
    proof_colors[h] = Color(u);
    const Status s = classifier->classify(atom, false);
    Color c;
    switch (s) {
        case Status::B_LOCAL:
            if (u != Status::B_LOCAL) throw error("mismatch between hyp and lit color");
            c = COLOR_B;
            break;
        case Status::AB_COMMON:
            c = COLOR_AB;
            break;
        case Status::A_LOCAL:
            if (u != Status::A_LOCAL) throw error("mismatch between hyp and lit color");
            c = COLOR_A;
            break;
        default:
            throw error("uncolorable atom in hyp");
    }
    lit_colors[atom] = c;
}

// A lemma takes the colour of its first literal; a shared lemma takes that of its local
// bounds, so that its partial interpolant never names a term local to the other side.
void FpIntervalInterpolator::color_lemma(FpIntervalLemma* l) {
    const std::vector<FpBoundLit>& lits = l->literals;
    if (lits.empty()) throw error("uncolorable atom in lemma");
    const FpBoundLit& first = lits[0];
    Status c;
    std::size_t scan = 0;
    if (first.bounded_term) {
        c = classifier->classify(first.to_lit(mgr).atom(), false);
    } else {
        Term_ const* atom = first.value_lit.atom();
        c = atom ? classifier->classify_atom(atom) : Status::UNKNOWN;
        scan = 1;
    }
    if (c > Status::AB_COMMON) throw error("uncolorable atom in lemma");
    bool has_a = false, has_b = false;
    for (std::size_t i = scan; i < lits.size(); ++i) {
        const FpBoundLit& b = lits[i];
        if (!b.bounded_term) throw error("uncolorable bound in lemma");
        const Status w = classifier->classify(b.bounded_term, false);
        Color col;
        if (w == Status::B_LOCAL) {
            if (c == Status::A_LOCAL) throw error("mixed lemma");
            col = COLOR_B;
            has_b = true;
        } else if (w == Status::AB_COMMON) {
            col = COLOR_AB;
        } else if (w == Status::A_LOCAL) {
            if (c == Status::B_LOCAL) throw error("mixed lemma");
            col = COLOR_A;
            has_a = true;
        } else {
            throw error("uncolorable bound in lemma");
        }
        bound_colors[{b.bounded_term, TheoryLit(b.value_lit.atom(), false)}] = col;
    }
    if (c == Status::AB_COMMON) {
        if (has_a && has_b) throw error("mixed lemma");
        if (has_a) c = Status::A_LOCAL;
        if (has_b) c = Status::B_LOCAL;
    }
    proof_colors[l] = Color(c);
}

void FpIntervalInterpolator::assign_colors(FpIntervalProof* p) {
    to_process.clear();
    to_process.push_back(p);
    while (!to_process.empty()) {
        FpIntervalProof* n = to_process.back();
        to_process.pop_back();
        if (!n || !cache.insert({n, nullptr}).second) continue;
        if (auto h = dynamic_cast<FpIntervalHyp*>(n)) {
            color_hyp(h);
        } else if (auto l = dynamic_cast<FpIntervalLemma*>(n)) {
            color_lemma(l);
        } else if (auto r = dynamic_cast<FpIntervalRes*>(n)) {
            push_premises(r);
        }
    }
}

// ---------------------------------------------------------------- lookups

FpIntervalInterpolator::Color FpIntervalInterpolator::resolve(Color c, bool for_node) const {
    if (c != COLOR_AB) return c;
    switch (algorithm) {
        case itp::Interpolator::MCMILLAN:
            return COLOR_B;
        case itp::Interpolator::SYMMETRIC:
            return for_node ? COLOR_B : COLOR_AB;
        default:
            return COLOR_A;
    }
}

FpIntervalInterpolator::Color FpIntervalInterpolator::color(TheoryLit l) const {
    Term_ const* atom = l.atom();
    auto it = atom ? lit_colors.find(atom) : lit_colors.end();
    if (it == lit_colors.end()) throw error("uncolored lit");
    return resolve(it->second, false);
}

FpIntervalInterpolator::Color FpIntervalInterpolator::color(const FpBoundLit& b) const {
    if (!b.bounded_term) return color(b.to_lit(mgr));
    auto it = bound_colors.find({b.bounded_term, TheoryLit(b.value_lit.atom(), false)});
    if (it == bound_colors.end()) throw error("uncolored bound");
    return resolve(it->second, false);
}

FpIntervalInterpolator::Color FpIntervalInterpolator::color(FpIntervalProof const* p) const {
    auto it = proof_colors.find(p);
    if (it == proof_colors.end()) throw error("uncolored proof");
    return resolve(it->second, true);
}

Term_ const* FpIntervalInterpolator::find_in_cache(FpIntervalProof const* p) const {
    auto it = cache.find(p);
    return it == cache.end() ? nullptr : it->second;
}

void FpIntervalInterpolator::store_in_cache(FpIntervalProof const* p, Term_ const* t) {
    cache[p] = t;
}

Term_ const* FpIntervalInterpolator::lit_term(TheoryLit l) const {
    return l.negated() ? mgr->make_not(l.atom()) : l.atom();
}

// ---------------------------------------------------------------- partial interpolants

void FpIntervalInterpolator::handle_hyp(FpIntervalHyp* h) {
    to_process.pop_back();
    const Color c = color(h);
    Term_ const* l = lit_term(h->tlit);
    Term_ const* itp;
    if (c == COLOR_A) {
        itp = color(h->tlit) != COLOR_A ? l : mgr->make_false();
    } else if (c == COLOR_B) {
        itp = color(h->tlit) == COLOR_B ? mgr->make_true() : mgr->make_not(l);
    } else {
        throw error("bad color for hyp");
    }
    store_in_cache(h, itp);
}

void FpIntervalInterpolator::handle_lemma(FpIntervalLemma* l) {
    to_process.pop_back();
    const Color c = color(l);
    if (c != COLOR_A && c != COLOR_B) throw error("bad color for lemma");
    // An A lemma keeps its literals of B and AB colour, a B lemma negates those of A and AB.
    const Color skip = c;
    Term_ const* d = mgr->make_false();
    for (const FpBoundLit& b : l->literals) {
        const Color lc = color(b);
        if (lc != COLOR_A && lc != COLOR_B && lc != COLOR_AB)
            throw error("bad status for literal in lemma");
        if (lc != skip) d = mgr->make_or(d, lit_term(b.to_lit(mgr)));
    }
    store_in_cache(l, c == COLOR_A ? d : mgr->make_not(d));
}

void FpIntervalInterpolator::handle_res(FpIntervalRes* r) {
    const std::size_t before = to_process.size();
    if (!find_in_cache(r->first_premise)) to_process.push_back(r->first_premise);
    for (const FpIntervalRes::Step& s : r->steps) {
        if (!find_in_cache(s.second)) to_process.push_back(s.second);
    }
    if (to_process.size() != before) return;
    to_process.pop_back();
    Term_ const* itp = find_in_cache(r->first_premise);
    for (const FpIntervalRes::Step& s : r->steps) {
        Term_ const* j = find_in_cache(s.second);
        switch (color(s.first)) {
            case COLOR_B:
                itp = mgr->make_and(itp, j);
                break;
            case COLOR_A:
                itp = mgr->make_or(itp, j);
                break;
            case COLOR_AB: {
                // The pivot as it occurs in the clause accumulated so far.
                Term_ const* x = lit_term((~s.first).to_lit(mgr));
                itp = mgr->make_and(mgr->make_or(x, itp), mgr->make_or(mgr->make_not(x), j));
                break;
            }
            default:
                throw error("bad status for pivot");
        }
    }
    store_in_cache(r, itp);
}

// ---------------------------------------------------------------- debug dumps

namespace {

int dump_counter = 0;

void write_check_file(TermManager* mgr, Logger* logger, const std::string& name, Term_ const* f) {
    std::ofstream out(name, std::ios::out | std::ios::trunc);
    if (!out) {
        if (logger) (*logger)("FP") << loglevel(1) << "can't write file `" << name << "'" << endlog;
        return;
    }
    SmtLib2TermPrinter printer(mgr, nullptr, "", "", true, nullptr);
    printer.print_formula(out, f);
    out << "(check-sat)\n";
}

}  // namespace

void FpIntervalInterpolator::debug_dump_interpolation_check(FpIntervalProof* p, Term_ const* itp) {
    to_process.clear();
    cache.clear();
    Term_ const* a = mgr->make_true();
    Term_ const* b = mgr->make_true();
    to_process.push_back(p);
    while (!to_process.empty()) {
        FpIntervalProof* n = to_process.back();
        to_process.pop_back();
        if (!n || !cache.insert({n, nullptr}).second) continue;
        if (auto r = dynamic_cast<FpIntervalRes*>(n)) {
            push_premises(r);
        } else if (auto h = dynamic_cast<FpIntervalHyp*>(n)) {
            const Color c = color(static_cast<FpIntervalProof const*>(h));
            if (c == COLOR_A) {
                a = mgr->make_and(a, lit_term(h->tlit));
            } else if (c == COLOR_B) {
                b = mgr->make_and(b, lit_term(h->tlit));
            } else {
                throw error("bad status hyp");
            }
        }
    }
    cache.clear();
    const std::string n = std::to_string(++dump_counter);
    write_check_file(mgr, logger, "a_impl_itp_" + n + ".smt2",
                     mgr->make_and(a, mgr->make_not(itp)));
    write_check_file(mgr, logger, "b_and__itp_" + n + ".smt2", mgr->make_and(b, itp));
}

}  // namespace fp
}  // namespace tarn
