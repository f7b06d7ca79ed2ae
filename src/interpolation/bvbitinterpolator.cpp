// Bit-level interpolation: the conflict re-blasted into a propositional engine with an A and a
// B group, McMillan's system over its refutation with width-1 terms as partial interpolants,
// and the split of the result into AIG-simplified conjuncts.
//
// Sharing: the leaves are blasted first, outside any group, so their bits are the only
// variables both groups can name. The A side is blasted inside a backtrack point of the
// bit-blaster and the point is closed before the B side, so B gets its own encodings of every
// compound term. A leaf atom is never blasted again (a second blast would put it on the
// retracted trail and take its bits away): its bit is read from the cache.
#include "interpolation/bvbitinterpolator.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "config/configuration.h"
#include "interpolation/classifier.h"
#include "interpolation/tclassifier.h"
#include "interpolation/termaig.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/proof.h"
#include "terms/termmanager.h"
#include "theories/bv/aig.h"
#include "theories/bv/bvinterpolator.h"
#include "theories/bv/lazy/bvlazyinterface.h"
#include "theories/bv/wordclausifier.h"
#include "util/logger.h"
#include "util/terminationtest.h"

namespace tarn {
namespace bv {
namespace lazy {

BvLit DpllResSink::new_atom() { return from_var(engine->new_var()); }

// Turns the bits in current_clause into engine literals and hands them over as one clause. Each
// way out leaves current_clause empty, because the next clause is collected in the same vector.
void DpllResSink::add_clause() {
    if (!ok) {
        current_clause.clear();
        return;
    }
    buffer.clear();
    for (const BvLit b : current_clause) {
        if (b == l_true) {
            current_clause.clear();
            return;
        }
        if (b != l_false) buffer.push_back(to_dpll_lit(b));
    }
    current_clause.clear();
    // With all its bits false the clause is empty and the group alone is contradictory. The engine
    // gets no clause for it; get_interpolant reads `ok` after each side and answers without a
    // search.
    if (buffer.empty()) {
        ok = false;
        return;
    }
    // Registering the variables under the group being blasted is what makes a leaf bit shared: it
    // is named by clauses of both sides, whereas the variables of compound terms are named by one.
    for (const dpll::Lit l : buffer) classifier->add_atom(dpll::var(l), -1);
    if (dpll::Clause* c = engine->add_clause_inplace(buffer, false, true)) {
        classifier->add_clause(c, -1);
    }
    buffer.clear();
}

BitInterpolator::BitInterpolator(TermManager* manager, AtomMap* atoms, bool proof_simplification)
    : manager(manager), atoms(atoms), proof_simplification(proof_simplification) {}

BitInterpolator::~BitInterpolator() = default;

// An id beyond the vector counts as unmarked, so asking never grows it. The term with id 5 uses
// entries 10 and 11.
bool BitInterpolator::marked(Term_ const* t, unsigned bit) const {
    const std::size_t i = 2 * t->get_id() + bit;
    return i < marks.size() && marks[i];
}

void BitInterpolator::mark(Term_ const* t, unsigned bit) {
    const std::size_t i = 2 * t->get_id() + bit;
    // Growing to at least twice the size keeps the number of reallocations small when ids arrive
    // in rising order. With 8 entries and i = 20 the new size is max(21, 16) = 21.
    if (i >= marks.size()) marks.resize(std::max(i + 1, 2 * marks.size()), false);
    // i ^ 1 is the term's other mark (10 and 11 are each other's partner), so a term enters
    // marked_terms once, with its first mark. clear_marks depends on each marked term being
    // listed.
    if (!marks[i] && !marks[i ^ 1]) marked_terms.push_back(t);
    marks[i] = true;
}

// Resets both marks of the listed terms only, so the cost follows the size of the conflict and not
// the highest term id.
void BitInterpolator::clear_marks() {
    for (Term_ const* t : marked_terms) {
        marks[2 * t->get_id()] = false;
        marks[2 * t->get_id() + 1] = false;
    }
    marked_terms.clear();
}

// leaf_bits is left out on purpose: it stays readable through leaf_bit until the next call refills
// it.
bool BitInterpolator::scratch_empty() const {
    return marked_terms.empty() && partial.empty() && conjunct_set.empty() &&
           conjunct_stack.empty() && walk_stack.empty() && proof_stack.empty() &&
           classifier == nullptr;
}

std::pair<Term_ const*, std::uint64_t> BitInterpolator::leaf_bit(int var) const {
    auto it = leaf_bits.find(var);
    return it == leaf_bits.end() ? std::pair<Term_ const*, std::uint64_t>(nullptr, 0) : it->second;
}

bool BitInterpolator::is_leaf(Term_ const* t) const {
    switch (manager->get_tag(t->get_symbol())) {
        case SymbolTag::UNKNOWN:
        case SymbolTag::ITE:
        case SymbolTag::ARRAY_READ:
        case SymbolTag::ARRAY_WRITE:
            return true;
        default:
            return false;
    }
}

// For a compound term this asks the blaster, so it may run only while get_interpolant has
// `blaster` set.
bool BitInterpolator::gets_fresh_bits(Term_ const* t) const {
    return is_leaf(t) || t->get_arity() == 0 ||
           !blaster->has_encoder(manager->get_tag(t->get_symbol()));
}

// Depth-first walk with an explicit stack. The marks are kept from one literal to the next, so a
// leaf occurring in several literals is listed once; get_interpolant clears them after the last
// literal.
void BitInterpolator::collect_leaves(Term_ const* atom, std::vector<Term_ const*>& leaves) {
    // Bit 0 done, bit 1 entered. A term is done once it is a leaf or its children are.
    if (marked(atom, 0)) return;
    walk_stack.push_back(atom);
    while (!walk_stack.empty()) {
        Term_ const* t = walk_stack.back();
        // A term shared by several parents can be on the stack more than once; the later copies
        // are dropped here.
        if (marked(t, 0)) {
            walk_stack.pop_back();
            continue;
        }
        // First visit: a leaf is finished at once, another term stays on the stack below its
        // children and is finished when it comes to the top again.
        if (!marked(t, 1)) {
            mark(t, 1);
            if (gets_fresh_bits(t)) {
                leaves.push_back(t);
                mark(t, 0);
                walk_stack.pop_back();
                continue;
            }
            // Pushed from last to first, so child 0 is on top and leaves are found from left to
            // right.
            for (std::size_t i = t->get_arity(); i-- > 0;) {
                if (!marked(t->get_child(i), 0)) walk_stack.push_back(t->get_child(i));
            }
            continue;
        }
        mark(t, 0);
        walk_stack.pop_back();
    }
}

// Blasts the leaves, then the A literals, then the B literals, lets the engine refute them
// together and reads the interpolant off the refutation. The order of these steps is what keeps
// the two encodings apart.
Term_ const* BitInterpolator::get_interpolant(itp::TheoryAtomClassifier* c, BvProof* p) {
    // Whatever way the call ends, the reusable members are left empty.
    struct Scope {
        // Declared before the engine, the classifier and the blaster, so it is destroyed after
        // them, on a throw as well. It only resets the pointers to them and never follows one.
        BitInterpolator* self;
        ~Scope() {
            self->clear_marks();
            self->walk_stack.clear();
            self->partial.clear();
            self->proof_stack.clear();
            self->conjunct_set.clear();
            self->conjunct_stack.clear();
            self->classifier = nullptr;
            self->blaster = nullptr;
        }
    } scope{this};

    Configuration config;
    // The interpolant is computed from get_unsat_proof, so the engine has to record its proof from
    // the first clause on.
    config.proof_generation = true;
    config.interpolation = true;
    if (proof_simplification) config.dpll.proof_simplification = true;
    DpllSolver engine(&config.dpll, manager);
    itp::AtomClassifier groups;
    groups.dpll_solver = &engine;
    classifier = &groups;
    DpllResSink sink(&engine, &groups);
    WordClausifier wc(manager, nullptr);
    // Must be set before collect_leaves, which asks the blaster through gets_fresh_bits where to
    // stop.
    blaster = &wc;
    wc.set_termination_test(termination_test);
    engine.set_termination_test(termination_test);
    if (logger) engine.set_logger(logger, "BVITP", "");
    const bool logs = logger && logger->verbosity >= 4 && logger->section_enabled("BV");

    std::vector<Term_ const*> leaves;
    std::vector<TheoryLit> a_lits, b_lits;
    // Splits the literals by side but gathers the leaves of both sides in one list, since they are
    // blasted before either group exists.
    for (const TheoryLit l : p->lits) {
        collect_leaves(l.atom(), leaves);
        if (logs) (*logger)("BV") << loglevel(4) << "TLIT: " << Interpolator::outtlit(manager, l);
        const bool to_b = Interpolator::is_B_literal(manager, c, l);
        (to_b ? b_lits : a_lits).push_back(l);
        if (logs) (*logger) << (to_b ? " B" : " A") << endlog;
    }
    clear_marks();

    leaf_bits.clear();
    std::vector<BvLit> bits;
    for (Term_ const* leaf : leaves) {
        wc.bit_blast(leaf, &sink);
        wc.get_bits(leaf, bits);
        for (std::size_t j = 0; j < bits.size(); ++j) {
            // A bit's magnitude is its engine variable plus 2, so bit 7 is variable 5. Smaller
            // magnitudes name no variable and get no entry. make_global uses this map to get from
            // a variable back to a term.
            if (std::abs(bits[j]) >= 2) leaf_bits[std::abs(bits[j]) - 2] = {leaf, j};
        }
    }

    const int gA = groups.new_group_index();
    const int gB = groups.new_group_index();
    // Asserts each literal of one side as a unit clause. The clauses that define its compound
    // terms are emitted by bit_blast through the same sink, so they land in the same group.
    auto add_side = [&](const std::vector<TheoryLit>& lits, const char* side) {
        for (const TheoryLit l : lits) {
            BvLit b;
            if (gets_fresh_bits(l.atom()) && wc.get_bits(l.atom(), bits)) {
                // An atom is Boolean and has a single bit, so bits[0] stands for all of it.
                b = bits[0];
            } else {
                b = wc.bit_blast(l.atom(), &sink);
            }
            // Negating a bit is a change of sign: the negated literal of an atom with bit 7
            // becomes the unit clause -7.
            if (l.negated()) b = -b;
            if (logs) {
                (*logger)("BV") << loglevel(4) << "TLIT: " << Interpolator::outtlit(manager, l)
                                << " BvLit: " << LitOut{b} << side << endlog;
            }
            sink.current_clause.assign(1, b);
            sink.add_clause();
        }
    };
    groups.current_group = gA;
    wc.push_backtrack_point();
    add_side(a_lits, " A");
    // The A literals contradict each other without B, so false follows from A and is the
    // interpolant. The backtrack point needs no pop on this path, as the blaster is local to the
    // call.
    if (!sink.ok) return manager->make_false();
    wc.pop_backtrack_point();
    groups.current_group = gB;
    add_side(b_lits, " B");
    // Here B is contradictory by itself. True follows from any A and is already inconsistent with
    // B.
    if (!sink.ok) return manager->make_true();

    // A model means that the literals handed in were no conflict at the bit level, so there is no
    // refutation to interpolate.
    if (engine.solve()) {
        throw Interpolator::error(
            "bit-level interpolation: the bit-blasted conflict is satisfiable");
    }
    // Names gA as the cut between the sides. This comes before the proof walk, which asks the
    // classifier for the side of each clause and pivot.
    groups.set_frontier(gA);
    return get_bit_interpolant(engine.get_unsat_proof());
}

Term_ const* BitInterpolator::find_in_cache(proof::Proof* p) const {
    auto it = partial.find(p);
    return it == partial.end() ? nullptr : it->second;
}

// Gives leaf bits of either type width 1, so that the bit-vector connectives in make_global can
// combine them.
Term_ const* BitInterpolator::bit_term(Term_ const* leaf, std::uint64_t j) {
    // A Boolean leaf has one bit and no extraction: its bit is (ite leaf #b1 #b0).
    if (leaf->get_symbol()->get_output_type() == manager->get_bool_type()) {
        return manager->make_term_ite(leaf, manager->make_bv_number(1, 1),
                                      manager->make_bv_number(0, 1));
    }
    // High and low index are equal, which makes the width j - j + 1 = 1.
    return manager->make_bv_extract(j, j, leaf);
}

// Keeps the literals whose variable also occurs in B and drops those local to A. With a local to
// A, the clause (a or not x2 or y0) over bit 2 of x and bit 0 of y becomes bvor(bvnot(x[2]),
// y[0]).
Term_ const* BitInterpolator::make_global(dpll::proof::ClauseHyp* hyp) {
    Term_ const* r = nullptr;
    for (const dpll::Lit l : *hyp->get_clause()) {
        const int v = dpll::var(l);
        if (!classifier->atom_is_of_B(v)) continue;
        auto it = leaf_bits.find(v);
        // Only leaf bits can be shared, because B has its own encodings of compound terms. A
        // shared variable without an entry means that this separation was broken.
        if (it == leaf_bits.end()) {
            throw Exception("Unknown bit variable in hypothesis: " + std::to_string(v));
        }
        Term_ const* t = bit_term(it->second.first, it->second.second);
        if (dpll::sign(l)) t = manager->make_bv_not(t);
        r = r ? manager->make_bv_or(r, t) : t;
    }
    return r ? r : manager->make_bv_number(0, 1);
}

// Computes a partial interpolant for each proof node, premises before conclusions, and takes the
// root's. `partial` serves as the memo, so a subproof used many times is handled once.
Term_ const* BitInterpolator::get_bit_interpolant(proof::Proof* refutation) {
    // Holds a reference to the refutation during the walk, since `partial` and proof_stack contain
    // bare pointers to its nodes. Both are emptied before the reference is given up.
    struct Hold {
        BitInterpolator* self;
        proof::Proof* p;
        ~Hold() {
            self->partial.clear();
            self->proof_stack.clear();
            proof::release(p);
        }
    } hold{this, proof::share(refutation)};
    Term_ const* one = manager->make_bv_number(1, 1);

    proof_stack.push_back(refutation);
    while (!proof_stack.empty()) {
        proof::Proof* n = proof_stack.back();
        if (partial.find(n) != partial.end()) {
            proof_stack.pop_back();
            continue;
        }
        Term_ const* t;
        if (auto* hyp = dynamic_cast<dpll::proof::ClauseHyp*>(n)) {
            dpll::Clause* cl = hyp->get_clause();
            // McMillan's base cases: an A clause contributes its shared literals, a B clause
            // contributes true.
            if (cl && classifier->is_of_A(cl)) {
                t = make_global(hyp);
            } else if (cl && classifier->is_of_B(cl)) {
                t = one;
            } else {
                throw Interpolator::error("Hypothesis belongs neither to A nor to B");
            }
        } else if (auto* chain = dynamic_cast<dpll::proof::BooleanResolutionChain*>(n)) {
            bool ready = true;
            // Pushes a premise that has no partial interpolant yet. The chain stays on the stack
            // below it and is tried again later.
            auto need = [&](proof::Proof* q) {
                if (partial.find(q) == partial.end()) {
                    proof_stack.push_back(q);
                    ready = false;
                }
            };
            need(chain->get_start());
            for (const auto& s : chain->get_steps()) need(s.proof);
            if (!ready) continue;
            // Folds the chain from its start clause, one resolution step at a time, in the order
            // of the proof.
            t = partial.find(chain->get_start())->second;
            for (const auto& s : chain->get_steps()) {
                Term_ const* u = partial.find(s.proof)->second;
                const int v = dpll::var(s.pivot);
                // A pivot that occurs in B, shared ones included, joins with and; one local to A
                // joins with or. The B test has to come first, as a shared variable occurs in A
                // too. Resolving the A clause (x0), partial x[0], with the B clause (not x0),
                // partial #b1, gives bvand(x[0], #b1), which is x[0].
                if (classifier->atom_is_of_B(v)) {
                    t = manager->make_bv_and(t, u);
                } else if (classifier->atom_is_of_A(v)) {
                    t = manager->make_bv_or(t, u);
                } else {
                    throw Interpolator::error("Unclassified pivot variable");
                }
            }
        } else {
            throw Interpolator::error("Unknown proof step in resolution");
        }
        partial.insert({n, t});
        proof_stack.pop_back();
    }

    // Read before the map is cleared on the next line.
    Term_ const* r = find_in_cache(refutation);
    partial.clear();
    std::vector<Term_ const*> conjuncts;
    extract_toplevel_conjuncts(r, conjuncts);
    Term_ const* itp = manager->make_true();
    // The comparison with #b1 turns a width-1 term into a formula, so bvand(x[0], y[3]) ends as
    // x[0] = #b1 and y[3] = #b1.
    for (Term_ const* c : conjuncts) itp = manager->make_and(itp, manager->make_equal(c, one));
    return itp;
}

void BitInterpolator::extract_toplevel_conjuncts(Term_ const* t,
                                                 std::vector<Term_ const*>& conjuncts) {
    conjunct_set.clear();
    conjunct_stack.clear();
    // Entries before this index were already in the caller's vector and are not rebuilt below.
    const std::size_t first = conjuncts.size();
    conjunct_stack.push_back(t);
    while (!conjunct_stack.empty()) {
        Term_ const* u = conjunct_stack.back();
        conjunct_stack.pop_back();
        if (conjunct_set.insert(u).second && manager->is_bv_and(u->get_symbol())) {
            for (Term_ const* c : *u) conjunct_stack.push_back(c);
            continue;
        }
        conjuncts.push_back(u);
    }
    conjunct_set.clear();

    // One graph and one simplifier serve all conjuncts, while the two translation maps are made
    // anew for each conjunct.
    AigManager aig;
    TermAigSimplifier simplifier(manager, &aig);
    Term_ const* one = manager->make_bv_number(1, 1);
    Term_ const* zero = manager->make_bv_number(0, 1);
    std::vector<Term_ const*> terms;
    std::vector<unsigned long> edges;
    std::vector<unsigned long> args;
    for (std::size_t k = first; k < conjuncts.size(); ++k) {
        // Term to AIG, children first.
        hsh::HashMap<Term_ const*, unsigned long> t2e;
        t2e.insert({one, aig.aig_true()});
        t2e.insert({zero, aig.aig_false()});
        terms.assign(1, conjuncts[k]);
        while (!terms.empty()) {
            Term_ const* u = terms.back();
            if (t2e.find(u) != t2e.end()) {
                terms.pop_back();
                continue;
            }
            const SymbolTag::tag g = manager->get_tag(u->get_symbol());
            std::uint64_t w = 0;
            // The operators translated into graph nodes. An equality counts only between two
            // width-1 terms, where it is an exclusive nor. Other terms, such as an extraction,
            // become opaque inputs.
            const bool gate =
                g == SymbolTag::BV_NOT || g == SymbolTag::BV_AND || g == SymbolTag::BV_OR ||
                (g == SymbolTag::EQ && u->get_arity() == 2 &&
                 manager->is_bv_type(u->get_child(0)->get_symbol()->get_output_type(), &w) &&
                 w == 1);
            if (!gate) {
                t2e.insert({u, simplifier.aig_var(u)});
                terms.pop_back();
                continue;
            }
            args.clear();
            bool ready = true;
            for (Term_ const* ch : *u) {
                auto it = t2e.find(ch);
                if (it == t2e.end()) {
                    terms.push_back(ch);
                    ready = false;
                } else if (ready) {
                    // Once a child is missing, collecting stops. The incomplete list is discarded,
                    // because args is cleared and refilled when the term is visited again.
                    args.push_back(it->second);
                }
            }
            if (!ready) continue;
            unsigned long e;
            if (g == SymbolTag::BV_NOT) {
                e = AigManager::aig_not(args[0]);
            } else if (g == SymbolTag::BV_AND) {
                e = args[0];
                for (std::size_t i = 1; i < args.size(); ++i) e = aig.aig_and(e, args[i]);
            } else if (g == SymbolTag::BV_OR) {
                // The graph has only and-nodes and negated edges, so or is built by De Morgan: a
                // or b = not(not a and not b).
                e = AigManager::aig_not(args[0]);
                for (std::size_t i = 1; i < args.size(); ++i) {
                    e = aig.aig_and(e, AigManager::aig_not(args[i]));
                }
                e = AigManager::aig_not(e);
            } else {
                // Equal means both true or both false. For a = 1, b = 0, `both` and `neither` are
                // 0, and not(not 0 and not 0) = 0.
                const unsigned long both = aig.aig_and(args[0], args[1]);
                const unsigned long neither =
                    aig.aig_and(AigManager::aig_not(args[0]), AigManager::aig_not(args[1]));
                e = AigManager::aig_not(
                    aig.aig_and(AigManager::aig_not(both), AigManager::aig_not(neither)));
            }
            t2e.insert({u, e});
            terms.pop_back();
        }
        const unsigned long root = t2e.find(conjuncts[k])->second;

        // AIG to term, inputs first.
        hsh::HashMap<unsigned long, Term_ const*> e2t;
        e2t.insert({aig.aig_true(), one});
        e2t.insert({aig.aig_false(), zero});
        edges.assign(1, root);
        while (!edges.empty()) {
            const unsigned long e = edges.back();
            if (e2t.find(e) != e2t.end()) {
                edges.pop_back();
                continue;
            }
            Term_ const* r;
            // A negated edge is derived from the term of its positive edge, which is built first
            // if it is not there yet.
            if (AigManager::is_neg(e)) {
                const unsigned long pos = AigManager::aig_not(e);
                auto it = e2t.find(pos);
                if (it == e2t.end()) {
                    edges.push_back(pos);
                    continue;
                }
                Term_ const* x = it->second;
                // Undoes the De Morgan step: not(and(not a, not b)) is written as bvor(a, b). The
                // arity test matters because exactly two arguments are carried over; a longer and
                // would lose the rest.
                if (manager->is_bv_and(x->get_symbol()) && x->get_arity() == 2 &&
                    manager->get_tag(x->get_child(0)->get_symbol()) == SymbolTag::BV_NOT &&
                    manager->get_tag(x->get_child(1)->get_symbol()) == SymbolTag::BV_NOT) {
                    r = manager->make_bv_or(x->get_child(0)->get_child(0),
                                            x->get_child(1)->get_child(0));
                } else {
                    r = manager->make_bv_not(x);
                }
            } else {
                AigManager::Aig_* n = AigManager::node(e);
                if (!AigManager::is_and(n)) {
                    // An input node is mapped back to the term that aig_var registered for it, so
                    // opaque terms come through unchanged.
                    r = simplifier.aig_term(AigManager::var_index(n));
                } else {
                    auto l = e2t.find(n->left);
                    auto rr = e2t.find(n->right);
                    if (l == e2t.end() || rr == e2t.end()) {
                        // The right operand is pushed first, so that the left one is on top and
                        // built first.
                        if (rr == e2t.end()) edges.push_back(n->right);
                        if (l == e2t.end()) edges.push_back(n->left);
                        continue;
                    }
                    r = manager->make_bv_and(l->second, rr->second);
                }
            }
            e2t.insert({e, r});
            edges.pop_back();
        }
        // Overwrites the conjunct in place, so the order and the number of conjuncts stay as the
        // split left them.
        conjuncts[k] = e2t.find(root)->second;
    }
}

}  // namespace lazy
}  // namespace bv
}  // namespace tarn
