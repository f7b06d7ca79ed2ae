// Interpolants from the coloured congruence graph. Every path is cut into maximal runs of one
// colour (its factorization); the B-premise set of a path holds the B-coloured paths on which
// its A-coloured parts rest. With the disequality on side B the interpolant is the
// B-interpolant of the main path; on side A it adds that the premises of the A stretches at
// the two ends exclude the equality of the middle stretch.
#include <cstdio>
#include <fstream>

#include "interpolation/tclassifier.h"
#include "parser/smtlibtermprinter.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/euf/eufproof.h"

namespace tarn {
namespace euf {

using itp::TheoryAtomClassifier;

// Builds the equality graph G from the proof, turns it into the coloured graph C and reads the
// interpolant off C's main path. The side holding the disequality picks the construction:
// get_B_interpolant for B, get_A_interpolant for A. Throws when the proof is neither an EqNeq nor
// an EqNumericNeq, or when its atom has no usable colour.
Term_ const* Interpolator::get_interpolant(TheoryAtomClassifier* c, EqProof* proof) {
    set_classifier(c);
    simplified.clear();
    bool side_B;
    Term_ const* atom = nullptr;
    EqProof* eq_proof;
    if (auto* neq = dynamic_cast<EqNeq*>(proof)) {
        atom = neq->get_atom();
        const TheoryAtomClassifier::status s = classifier->classify_atom(atom);
        if (s == TheoryAtomClassifier::AB_MIXED || s == TheoryAtomClassifier::UNKNOWN) {
            throw error("AB-mixed term in get_interpolant");
        }
        side_B = classifier->is_B_colorable(s);
        eq_proof = neq->get_proof();
    } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
        // There is no disequality atom to classify here, so the two end terms decide: side B needs
        // both to be B-colourable, anything else counts as side A. The atom stays null and is
        // passed to make_graph like that.
        side_B = B_colorable(num->get_left()) && B_colorable(num->get_right());
        eq_proof = num->get_proof();
    } else if (dynamic_cast<EqNumericRel*>(proof)) {
        throw error("EqNumericRel unsupported");
    } else {
        throw error("unrecognized proof");
    }
    EufItpGraph G, C;
    make_graph(atom, eq_proof, &G);
    make_colored(G, &C);
    // The caches are keyed by paths of C only.
    struct CacheGuard {
        // Declared after G and C, the guard is destroyed before them, so even on a throw the
        // caches are emptied while the paths they name still exist.
        Interpolator* self;
        ~CacheGuard() {
            self->clear_premise_cache();
            self->clear_factorization_cache();
        }
    } guard{this};
    // Keys are bare addresses. An entry surviving from an earlier graph could match a new path
    // allocated at the same address and return the wrong factorization.
    clear_premise_cache();
    clear_factorization_cache();
    Term_ const* itp = side_B ? get_B_interpolant(C, C.path) : get_A_interpolant(C);
    clear_premise_cache();
    clear_factorization_cache();
    // The interpolant is built over the keys of this map; each key still occurring in it is
    // replaced by its mapped term before the result leaves.
    if (!simplified.empty()) {
        std::vector<Term_ const*> from, to;
        for (const auto& e : simplified) {
            from.push_back(e.first);
            to.push_back(e.second);
        }
        itp = manager->substitute(itp, from, to, simplified, manager->get_visit_marks());
        simplified.clear();
    }
    return itp;
}

// States what a path proves: its first term equals its last. An empty or null path proves only
// that a term equals itself, hence true; get_A_interpolant relies on this for an empty middle
// stretch. Boolean end terms are joined by iff instead of an interface equality.
Term_ const* Interpolator::path_to_term(const Path* p) {
    if (!p || p->empty()) return manager->make_true();
    Term_ const* l = p->front().left;
    Term_ const* r = p->back().right;
    if (l->get_symbol()->get_output_type() == manager->get_bool_type()) {
        return manager->make_iff(l, r);
    }
    return make_interface_equality(manager, l, r);
}

// Frees the run paths as well as the lists. Premise sets may point at these runs, so the premise
// cache has to be emptied along with this one.
void Interpolator::clear_factorization_cache() {
    for (auto& e : factorization_cache) {
        for (auto& f : *e.second) delete f.first;
        delete e.second;
    }
    factorization_cache.clear();
}

// Deletes only the sets; the paths in them belong to the graph, to the factorization cache or to a
// caller.
void Interpolator::clear_premise_cache() {
    for (auto& e : premise_cache) delete e.second;
    premise_cache.clear();
}

// Cuts p wherever the edge colour changes; the flag of each run is true for B. Colours A A B A
// give the runs [0,2), [2,3) and [3,4). A null or empty path gets an empty list. The cache owns
// the result, and the reference is valid until clear_factorization_cache.
const Interpolator::Factorization& Interpolator::get_factorization(EufItpGraph& g, Path* p) {
    auto it = factorization_cache.find(p);
    if (it != factorization_cache.end()) return *it->second;
    Factorization* f = new Factorization;
    factorization_cache[p] = f;
    if (!p || p->empty()) return *f;
    bool c = g.colors[p->front()];
    std::size_t start = 0;
    for (std::size_t i = 1; i < p->size(); ++i) {
        const bool ci = g.colors[(*p)[i]];
        if (ci == c) continue;
        f->push_back(
            {new Path(p->begin() + static_cast<long>(start), p->begin() + static_cast<long>(i)),
             c});
        start = i;
        c = ci;
    }
    // No cut was made, so p is itself the single run. Null stands for it, which avoids a copy;
    // callers must test for size 1 before using the path of a run.
    if (start == 0) {
        f->push_back({nullptr, c});
    } else {
        f->push_back({new Path(p->begin() + static_cast<long>(start), p->end()), c});
    }
    return *f;
}

// The paths whose premise sets make up the premise set of p (none when p is one B run).
void Interpolator::premise_children(EufItpGraph& g, Path* p, std::vector<Path*>& out) {
    out.clear();
    const Factorization& f = get_factorization(g, p);
    if (f.size() == 1 && f[0].second) return;
    if (f.size() == 1) {
        // For a single A run, the premises come from the parent paths of its edges. An edge
        // without parents adds nothing, and null parents are skipped.
        for (const EufItpEdge& e : *p) {
            auto it = g.parents.find(e);
            if (it == g.parents.end()) continue;
            for (Path* q : it->second) {
                if (q) out.push_back(q);
            }
        }
        return;
    }
    for (const auto& x : f) out.push_back(x.first);
}

// Post-order walk with an explicit stack, so deep proofs cannot exhaust the call stack. A path
// stays on the stack until the sets of its children are cached. The walk ends only if no path is
// reachable from itself through its children.
const Interpolator::PremiseSet& Interpolator::get_B_premise_set(EufItpGraph& g, Path* root) {
    std::vector<Path*> stack{root};
    std::vector<Path*> kids;
    while (!stack.empty()) {
        Path* p = stack.back();
        // Two parents can push the same path before it is handled, so a later copy may already be
        // finished.
        if (premise_cache.find(p) != premise_cache.end()) {
            stack.pop_back();
            continue;
        }
        const Factorization& f = get_factorization(g, p);
        if (f.size() == 1 && f[0].second) {
            stack.pop_back();
            // A path that is one B run is its own premise: the recursion stops here, without
            // looking at the parents of its edges.
            premise_cache[p] = new PremiseSet{p};
            continue;
        }
        premise_children(g, p, kids);
        bool pushed = false;
        for (Path* q : kids) {
            if (premise_cache.find(q) == premise_cache.end()) {
                stack.push_back(q);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        PremiseSet* s = new PremiseSet;
        // Merges the children's sets, keeping the first occurrence of each path, so the
        // conjunctions built from the set have no repeated members and a stable order.
        hsh::HashSet<Path*> in;
        for (Path* q : kids) {
            for (Path* x : *premise_cache[q]) {
                if (in.find(x) == in.end()) {
                    in.insert(x);
                    s->push_back(x);
                }
            }
        }
        premise_cache[p] = s;
    }
    return *premise_cache[root];
}

// The implication "B premises of p imply p", written as a disjunction. With premises q1 and q2 it
// is not (q1 and q2) or p; with none it amounts to p alone.
Term_ const* Interpolator::get_A_justification(EufItpGraph& g, Path* p) {
    Term_ const* c = manager->make_true();
    for (Path* q : get_B_premise_set(g, p)) c = manager->make_and(c, path_to_term(q));
    return manager->make_or(manager->make_not(c), path_to_term(p));
}

// Conjunction of the justifications of the A runs that root rests on, directly or through
// premises. It uses the same stack scheme as get_B_premise_set, with results kept in a local map.
// An empty or null root gives true.
Term_ const* Interpolator::get_B_interpolant(EufItpGraph& g, Path* root) {
    hsh::HashMap<Path*, Term_ const*> done;
    std::vector<Path*> stack{root};
    std::vector<Path*> needed;
    while (!stack.empty()) {
        Path* p = stack.back();
        if (done.find(p) != done.end()) {
            stack.pop_back();
            continue;
        }
        const Factorization& f = get_factorization(g, p);
        needed.clear();
        int rule;  // 0 empty, 1 one B run, 2 one A run, 3 several runs
        if (f.empty()) {
            rule = 0;
        } else if (f.size() == 1 && f[0].second) {
            rule = 1;
            // A B run claims nothing itself; only the parent paths of its edges can lead to A runs
            // that need justifying.
            for (const EufItpEdge& e : *p) {
                auto it = g.parents.find(e);
                if (it == g.parents.end()) continue;
                for (Path* q : it->second) {
                    if (q) needed.push_back(q);
                }
            }
        } else if (f.size() == 1) {
            rule = 2;
            // The justification of an A run assumes its B premises, so whatever A contributed to
            // those premises must be added too.
            const PremiseSet& s = get_B_premise_set(g, p);
            needed.assign(s.begin(), s.end());
        } else {
            rule = 3;
            for (const auto& x : f) needed.push_back(x.first);
        }
        bool pushed = false;
        for (Path* q : needed) {
            if (done.find(q) == done.end()) {
                stack.push_back(q);
                pushed = true;
            }
        }
        if (pushed) continue;
        stack.pop_back();
        // Here needed still holds the list computed for p in this round, since nothing was pushed,
        // and each of its entries is in done.
        Term_ const* i = rule == 2 ? get_A_justification(g, p) : manager->make_true();
        for (Path* q : needed) i = manager->make_and(i, done[q]);
        done[p] = i;
    }
    return done[root];
}

// Splits the main path into an A stretch, a middle that starts and ends with a B edge, and another
// A stretch. Colours A B A B A give first = 1 and last = 3, hence [0,1), [1,4) and [4,5); the
// middle may contain A runs.
Term_ const* Interpolator::get_A_interpolant(EufItpGraph& g) {
    Path empty;
    Path* pi = g.path ? g.path : &empty;
    const std::size_t n = pi->size();
    std::size_t first = n;
    long last = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (g.colors[(*pi)[i]]) {
            if (first == n) first = i;
            last = static_cast<long>(i);
        }
    }
    // Both ends are B, or the path is empty, so A contributes the disequality of the ends
    // directly. For an empty path that part is the negation of true, making the result false.
    if (n == 0 || (first == 0 && last == static_cast<long>(n) - 1)) {
        Term_ const* itp =
            manager->make_and(get_B_interpolant(g, pi), manager->make_not(path_to_term(pi)));
        clear_premise_cache();
        clear_factorization_cache();
        return itp;
    }
    Path s1, s2, s3;
    if (last >= 0) {
        s1.assign(pi->begin(), pi->begin() + static_cast<long>(first));
        s2.assign(pi->begin() + static_cast<long>(first), pi->begin() + last + 1);
        s3.assign(pi->begin() + last + 1, pi->end());
    } else {
        // Without any B edge the whole path is the first stretch and the middle stays empty.
        s1 = *pi;
    }
    Term_ const* b = s2.empty() ? manager->make_true() : get_B_interpolant(g, &s2);
    Term_ const* J = manager->make_true();
    Term_ const* E = manager->make_true();
    for (Path* s : {&s1, &s3}) {
        if (s->empty()) continue;
        // E collects the B premises of the end stretches, and J what A contributes to deriving
        // those premises.
        const PremiseSet premises = get_B_premise_set(g, s);
        for (Path* q : premises) {
            J = manager->make_and(J, get_B_interpolant(g, q));
            E = manager->make_and(E, path_to_term(q));
        }
    }
    // If E holds, both end stretches hold, and the middle equality would contradict A's
    // disequality. With an empty middle its negation is false, leaving not E.
    Term_ const* itp = manager->make_and(
        b, manager->make_and(
               J, manager->make_or(manager->make_not(E), manager->make_not(path_to_term(&s2)))));
    // The caches hold the local paths as keys: empty them before those go.
    clear_premise_cache();
    clear_factorization_cache();
    return itp;
}

// Writes two formulas, A with the negated interpolant and B with the interpolant; both must be
// unsatisfiable for a correct itp. The classifier must already be set, because it is not passed
// in.
void Interpolator::debug_dump_interpolation_check(EqProof* proof, Term_ const* itp) {
    static int counter = 0;
    ++counter;
    hsh::HashSet<Term_ const*> atoms;
    std::vector<Term_ const*> lits;
    constraint_order.clear();
    if (auto* neq = dynamic_cast<EqNeq*>(proof)) {
        extract_constraints(neq->get_proof(), atoms);
        lits = constraint_order;
        lits.push_back(manager->make_not(neq->get_atom()));
    } else if (auto* num = dynamic_cast<EqNumericNeq*>(proof)) {
        extract_constraints(num->get_proof(), atoms);
        lits = constraint_order;
    }
    Term_ const* A = manager->make_true();
    Term_ const* B = manager->make_true();
    for (Term_ const* l : lits) {
        Term_ const* atom = l;
        while (atom->get_symbol() == manager->get_not_symbol()) atom = atom->get_child(0);
        const TheoryAtomClassifier::status s = classifier->classify_atom(atom);
        // B is tested first, so a literal colourable on both sides goes to B only. One that
        // neither test accepts enters neither formula.
        if (classifier->is_B_colorable(s)) {
            B = manager->make_and(B, l);
        } else if (classifier->is_A_colorable(s)) {
            A = manager->make_and(A, l);
        }
    }
    char name[64];
    const std::pair<const char*, Term_ const*> files[] = {
        {"euf_a_imp_itp.%03d.smt", manager->make_and(A, manager->make_not(itp))},
        {"euf_b_and_itp.%03d.smt", manager->make_and(B, itp)}};
    for (const auto& f : files) {
        std::snprintf(name, sizeof name, f.first, counter);
        std::ofstream out(name);
        // A file that cannot be opened is skipped, and the other is still attempted.
        if (!out) continue;
        SmtLibTermPrinter printer(true, manager, nullptr, "QF_UF", "");
        printer.print_formula(out, f.second);
    }
}

}  // namespace euf
}  // namespace tarn
