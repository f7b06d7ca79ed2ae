// Explanations, lemma hand-out and model values of the lemmas-on-demand array engine.
//
// A conflict of the read propagation is explained by walking each read's path back to the read
// itself: an EQ step contributes the negated array equalities that join the two arrays, a
// write step one positive index equality covering the case that the read's index equals the
// write's after all. The clause then holds the premise that the two reads' indices are equal
// and the conclusion that the reads (or the read and the constant element) are equal. Every
// such clause is valid in the theory of arrays and false in the model that produced it.
#include <algorithm>
#include <cassert>

#include "interpolation/classifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "terms/termvisitor.h"
#include "theories/arr/arrsolver.h"
#include "theories/arr/arrsolverlod.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolverinterface.h"
#include "util/logger.h"

namespace tarn {
namespace arr {

namespace {

// Elements of v that are in s (every occurrence counts).
std::size_t count(const std::vector<int>& v, const hsh::HashSet<int>& s) {
    std::size_t n = 0;
    for (int g : v) n += contains(s, g);
    return n;
}

// Keeps in v the elements in s, makes s the set of them; whether s is non-empty.
bool intersect(std::vector<int>& v, hsh::HashSet<int>& s) {
    std::size_t n = 0;
    for (int g : v) {
        if (contains(s, g)) v[n++] = g;
    }
    v.resize(n);
    s.clear();
    for (int g : v) s.insert(g);
    return !s.empty();
}

}  // namespace

void ArraySolverLOD::compatible_groups(Term_ const* t, std::vector<int>& out) {
    out.clear();
    if (classifier) out = classifier->get_compatible_groups(t, false);
}

void ArraySolverLOD::add_literal(Term_ const* atom, bool negated) {
    if (atom == (negated ? manager->make_true() : manager->make_false())) return;
    clause.emplace_back(atom, negated);
}

void ArraySolverLOD::conflict_init_status(Term_ const* a, Term_ const* b) {
    local_status = 0;
    clause.clear();
    used_index_eqs.clear();
    if (only_local_lemmas && classifier) {
        compatible_groups(a, group_scratch);
        groups.clear();
        for (int g : group_scratch) groups.insert(g);
        compatible_groups(b, group_scratch);
        if (intersect(group_scratch, groups)) local_status = 1;
    }
}

void ArraySolverLOD::conflict_add_reason(ToCheck x, Term_ const* i, Term_ const* j) {
    while (x.p) {
        if (x.t == UP) {
            conflict_add_index_disequality(x.c->get_child(1), i, j);
        } else if (x.t == DOWN) {
            conflict_add_index_disequality(x.p->get_child(1), i, j);
        } else if (x.t == EQ) {
            reason.clear();
            // The asserted array equalities when they join the two, else EUF's reasons.
            if (joined_by_array_eqs(x.c, x.p)) {
                proof::release(array_euf.get_congruence_reason(x.c, x.p, reason));
            } else {
                proof::release(euf->get_solver()->get_congruence_reason(x.c, x.p, reason));
            }
            conflict_add_array_equalities(reason);
            reason.clear();
        }
        Term_ const* iv = value(x.r->get_child(1));
        auto vp = visited.find(x.p);
        assert(vp != visited.end());
        auto it = vp->second.find(iv);
        assert(it != vp->second.end());
        x = it->second;
    }
}

bool ArraySolverLOD::stays_local(Term_ const* e) {
    if (local_status == 0) return true;
    compatible_groups(e, group_scratch);
    if (count(group_scratch, groups) == 0) {
        local_status = 2;
        return false;
    }
    intersect(group_scratch, groups);
    return true;
}

void ArraySolverLOD::conflict_add_index_equality(Term_ const* i, Term_ const* j) {
    Term_ const* e = lemma_eq(i, j);
    if (!stays_local(e)) {
        Term_ const* m = value(i);
        add_literal(lemma_eq(i, m), true);
        add_literal(lemma_eq(m, j), true);
        return;
    }
    add_literal(e, true);
}

void ArraySolverLOD::conflict_add_index_disequality(Term_ const* k, Term_ const* i,
                                                    Term_ const* j) {
    Term_ const* f = manager->make_false();
    if (!j) {
        Term_ const* e = lemma_eq(k, i);
        if (!stays_local(e)) {
            // Through the model value m of i: (k = m) covers i = k only together with
            // not (i = m).
            Term_ const* m = value(i);
            e = lemma_eq(k, m);
            add_literal(lemma_eq(i, m), true);
        }
        add_literal(e, false);
        return;
    }
    Term_ const* e1 = lemma_eq(j, k);
    Term_ const* e2 = lemma_eq(i, k);
    Term_ const* chosen;
    if (local_status != 0) {
        std::vector<int> g1, g2;
        compatible_groups(e1, g1);
        compatible_groups(e2, g2);
        const std::size_t c1 = count(g1, groups), c2 = count(g2, groups);
        std::vector<int>& g = c2 > c1 ? g2 : g1;
        if ((c2 > c1 ? c2 : c1) != 0) {
            chosen = c2 > c1 ? e2 : e1;
            intersect(g, groups);
        } else {
            local_status = 2;
            Term_ const* m = value(j);
            chosen = lemma_eq(k, m);
            add_literal(lemma_eq(j, m), true);
        }
    } else {
        if (e1 == f || contains(used_index_eqs, e1) || e2 == f || contains(used_index_eqs, e2)) {
            return;
        }
        const bool k1 = contains(known_atoms, e1);
        const bool k2 = contains(known_atoms, e2);
        if (!k1) {
            chosen = e2;
        } else if (!k2) {
            chosen = e1;
        } else {
            chosen = e1->get_id() < e2->get_id() ? e1 : e2;
        }
    }
    add_literal(chosen, false);
    used_index_eqs.insert(chosen);
    known_atoms.insert(chosen);
}

void ArraySolverLOD::conflict_add_array_equalities(const std::vector<Term_ const*>& eqs) {
    for (Term_ const* e : eqs) {
        if (local_status != 0) {
            compatible_groups(e, group_scratch);
            if (!intersect(group_scratch, groups)) local_status = 0;
        }
        add_literal(e, true);
    }
}

void ArraySolverLOD::conflict_add_read_equality(Term_ const* a, Term_ const* b) {
    add_literal(lemma_eq(a, b), false);
}

// ---------------------------------------------------------------- lemma hand-out

bool ArraySolverLOD::has_lemmas() const {
    return !split_rest.empty() || !pending_writes.empty() || !pending_ext.empty() ||
           !lemmas.empty();
}

TheorySolver::LemmaInfo ArraySolverLOD::get_lemma(std::vector<TheoryLit>& out) {
    out.clear();
    const bool proofs = proofs_on();
    bool ext = false;
    if (!split_rest.empty()) {
        ext = split_ext;
        out.swap(split_rest.back());
        split_rest.pop_back();
        if (proofs) set_lemma_proof(proof::share(split_proof));
        if (split_rest.empty()) {
            proof::release(split_proof);
            split_proof = nullptr;
        }
    } else if (!pending_writes.empty()) {
        Term_ const* w = pending_writes.back();
        pending_writes.pop_back();
        if (open_points > 0) given_writes.emplace_back(open_points, w);
        Term_ const* i = w->get_child(1);
        Term_ const* l = write_lemma_atom(manager, w, i);
        out.emplace_back(l, false);
        log(4) << "Generate Write Lemma: " << outtlit(manager, out[0]) << " ==> " << l->get_id()
               << " .." << endlog;
        ++num_write_lemmas;
        if (proofs) set_lemma_proof(new WriteProof(w, i));
    } else if (!pending_ext.empty()) {
        ext = true;
        auto p = pending_ext.back();
        pending_ext.pop_back();
        if (open_points > 0) given_ext.emplace_back(open_points, p);
        // The premise: one read equality, or over a small index sort the conjunction of one
        // per index value (nested binary conjunctions).
        if (p.first->get_symbol() == manager->get_and_symbol()) {
            walk.assign(1, p.first);
            while (!walk.empty()) {
                Term_ const* c = walk.back();
                walk.pop_back();
                if (c->get_symbol() == manager->get_and_symbol()) {
                    for (std::size_t k = c->get_arity(); k-- > 0;) walk.push_back(c->get_child(k));
                } else {
                    out.emplace_back(c, true);
                }
            }
        } else if (p.first != manager->make_true()) {
            out.emplace_back(p.first, true);
        }
        out.emplace_back(p.second, false);
        ++num_ext_lemmas;
        log(4) << "Generate Ext Lemm: " << outtlitlist<TheoryLit>(manager, &out) << " ==> "
               << p.first->get_id() << ", " << p.second->get_id() << " .." << endlog;
        if (proofs) {
            set_lemma_proof(new ExtProof(p.second->get_child(0), p.second->get_child(1), nullptr));
        }
    } else if (!lemmas.empty()) {
        out.swap(lemmas.front());
        lemmas.pop_front();
        if (owns_euf) {
            std::vector<std::uintptr_t> words;
            for (TheoryLit l : out) words.push_back(l.word());
            std::sort(words.begin(), words.end());
            std::string key(reinterpret_cast<const char*>(words.data()),
                            words.size() * sizeof(std::uintptr_t));
            if (!handed_out.insert(key).second) {
                lemmas.clear();
                throw TheorySolver::error(
                    "arr: with theory.euf.enabled off no solver decides the equalities of these "
                    "array indices or elements");
            }
        }
        ++num_refinement_lemmas;
        log(4) << "Generate Refinement Lemma: " << outtlitlist<TheoryLit>(manager, &out) << " .."
               << endlog;
        if (proofs) set_lemma_proof(new RoWProof(out));
    } else {
        throw TheorySolver::error("arr: no lemma pending");
    }
    if (has_equivalence(manager, out)) {
        // Boolean elements: the clause goes out one case of its equivalences at a time.
        split_equivalences(manager, out, split_rest);
        split_ext = ext;
        if (!split_rest.empty()) {
            out.clear();
            out.swap(split_rest.back());
            split_rest.pop_back();
        }
        if (!split_rest.empty() && proofs) {
            proof::release(split_proof);
            split_proof = proof::share(lemma_proof);
        }
    }
    TheorySolver::LemmaInfo info;
    info.data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(next_lemma_id++));
    info.flags = TheorySolver::LEMMA_PROBLEM;
    if (ext) {
        // With models on, the premise's atoms (the reads at the witness index) enter the model:
        // the construction reads the elements the engine settled where the arrays differ,
        // rather than choosing them. Where the arrays are equal the check passes over the
        // witness reads, and decided_in_model keeps those atoms out.
        info.flags |= TheorySolver::LEMMA_PROBLEM_VARS;
        for (TheoryLit l : out) ext_atoms.insert(l.atom());
    }
    info.term = nullptr;
    return info;
}

proof::Proof* ArraySolverLOD::get_lemma_proof(void*) {
    proof::Proof* p = lemma_proof;
    lemma_proof = nullptr;
    return p;
}

void ArraySolverLOD::set_lemma_proof(proof::Proof* p) {
    proof::release(lemma_proof);
    lemma_proof = p;
}

// ---------------------------------------------------------------- model values

bool ArraySolverLOD::build_internal_model() {
    model_values.clear();
    model_marks.clear();
    const bool computed = model_computer->compute();
    // A Boolean read is an atom: its value is its literal's. No solver but EUF values it,
    // so without EUF the reads at one index value would count as unrelated.
    for (TheoryLit l : trail) {
        if (l == tlit_Undef || !manager->is_array_read(l.atom()->get_symbol())) continue;
        model_values[l.atom()] = l.negated() ? manager->make_false() : manager->make_true();
    }
    return computed;
}

Term_ const* ArraySolverLOD::compute_model_value(Term_ const* t,
                                                 hsh::HashMap<Term_ const*, Term_ const*>& map) {
    if (!model_computer) return t;
    auto it = map.find(t);
    if (it != map.end()) return it->second;
    // The theory manager answers a term that stands for its own EUF class (a read or index
    // of an uninterpreted sort) with the term itself; that is its value, and rebuilding it
    // from its arguments would give the members of one class different values.
    if (Term_ const* mv = (*model_computer)(t)) {
        map[t] = mv;
        return mv;
    }
    ModelEvaluator ev(manager, map, model_computer);
    TermVisitor<ModelEvaluator> v(&ev, true, &model_marks);
    v.visit(t, false);
    it = map.find(t);
    return it == map.end() ? nullptr : it->second;
}

void ArraySolverLOD::build_model() {
    if (model_builder) model_builder->build_model();
}

Term_ const* ArraySolverLOD::get_model_value(Term_ const* t) {
    return model_builder ? model_builder->get_value(t) : nullptr;
}

bool ArraySolverLOD::decided_in_model(Term_ const* atom) {
    if (passed_witness_reads.empty()) return true;
    // Of the atoms only the extensionality lemmas' hold witness reads.
    if (atom->get_symbol()->get_output_type() == manager->get_bool_type() &&
        !contains(ext_atoms, atom)) {
        return true;
    }
    // A nested premise reads at its witness the array another premise's witness read is: a
    // passed-over read anywhere in the atom leaves its value unchecked.
    walk.assign(1, atom);
    walked.clear();
    while (!walk.empty()) {
        Term_ const* t = walk.back();
        walk.pop_back();
        if (!walked.insert(t).second) continue;
        if (contains(passed_witness_reads, t)) return false;
        for (Term_ const* c : *t) walk.push_back(c);
    }
    return true;
}

}  // namespace arr
}  // namespace tarn
