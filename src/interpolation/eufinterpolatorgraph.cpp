// The colourable congruence graph of an EUF proof: construction (with one re-derivation in the
// private engine when the proof's congruences run through terms of no atom), colouring, and the
// middle terms of split congruences.
#include <iostream>
#include <sstream>

#include "interpolation/eufinterpolatorwalk.h"
#include "interpolation/tclassifier.h"
#include "terms/termmanager.h"
#include "theories/euf/eufinterpolator.h"
#include "theories/euf/eufproof.h"
#include "theories/euf/eufsolver.h"

namespace tarn {
namespace euf {

using itp::TheoryAtomClassifier;

namespace {

// Frees the listed paths unless `keep` holds them.
void free_unkept(std::vector<Interpolator::Path*>& paths,
                 const hsh::HashSet<Interpolator::Path*>& keep) {
    for (Interpolator::Path* p : paths) {
        // Entries may be null: an argument without a path of its own is stored as a null pointer.
        if (p && keep.find(p) == keep.end()) delete p;
    }
    paths.clear();
}

// The paths a graph holds: its main path and every listed argument path.
hsh::HashSet<Interpolator::Path*> held_paths(const Interpolator::EufItpGraph& g) {
    hsh::HashSet<Interpolator::Path*> out;
    if (g.path) out.insert(g.path);
    for (const auto& e : g.parents) {
        for (Interpolator::Path* p : e.second) {
            if (p) out.insert(p);
        }
    }
    return out;
}

}  // namespace

void Interpolator::EufItpGraph::clear() {
    // One path can be listed under several edges, and again as the main path. Collecting the
    // pointers in a set first makes sure each is deleted once.
    hsh::HashSet<Path*> all = held_paths(*this);
    for (Path* p : all) delete p;
    path = nullptr;
    parents.clear();
    colors.clear();
}

Interpolator::Interpolator(TermManager* manager, Solver* solver)
    : manager(manager), solver(solver) {
    for (std::unique_ptr<Solver>* s : {&proof_solver, &split_solver}) {
        // Proof recording is switched on because recompute_proof asks its engine for a congruence
        // reason as a proof tree, not just for a yes or no.
        s->reset(new Solver(manager));
        (*s)->proofs_enabled = true;
        (*s)->implication_level = 0;
    }
}

Interpolator::~Interpolator() {
    clear_factorization_cache();
    clear_premise_cache();
}

bool Interpolator::B_colorable(Term_ const* t) {
    return classifier->is_B_colorable(classifier->classify(t, true));
}

bool Interpolator::A_colorable(Term_ const* t) {
    return classifier->is_A_colorable(classifier->classify(t, true));
}

// ---------------------------------------------------------------- construction

bool Interpolator::do_make_graph(Term_ const* atom, EqProof* root, EufItpGraph* graph,
                                 const hsh::HashSet<Term_ const*>* roots) {
    // Holds the terms a congruence may run through: the sub-terms of the given roots or, without
    // roots, those of the atom and of each hypothesis met on the way. The check after the main
    // loop compares both ends of every congruence with this set, and a miss makes the method
    // return false instead of throwing.
    hsh::HashSet<Term_ const*> known;
    std::vector<Term_ const*> term_stack;
    // Sub-terms, an if-then-else term as a leaf.
    auto collect = [&](Term_ const* t) {
        term_stack.push_back(t);
        while (!term_stack.empty()) {
            Term_ const* u = term_stack.back();
            term_stack.pop_back();
            if (known.find(u) != known.end()) continue;
            known.insert(u);
            if (manager->is_term_ite(u->get_symbol())) continue;
            for (std::size_t i = 0; i < u->get_arity(); ++i) term_stack.push_back(u->get_child(i));
        }
    };
    if (roots) {
        for (Term_ const* t : *roots) collect(t);
    } else if (atom) {
        collect(atom);
    }

    hsh::HashMap<EqProof*, Path*> built;
    std::vector<Path*> made;
    std::vector<Term_ const*> congr_terms;
    // Until it is disarmed, each way out, by exception or by return, deletes every path made so
    // far and empties the graph, which would otherwise point at deleted paths. Paths the graph
    // held before the call are not freed here, so the graph has to come in empty.
    struct Cleanup {
        std::vector<Path*>& made;
        EufItpGraph* g;
        bool armed = true;
        ~Cleanup() {
            if (!armed) return;
            for (Path* p : made) delete p;
            g->path = nullptr;
            g->parents.clear();
            g->colors.clear();
        }
    } cleanup{made, graph};

    // Walks the proof bottom-up without recursion: a node stays on the stack until the paths of
    // its steps or arguments exist, and is then popped and built from them. The built map makes a
    // shared sub-proof cost one path.
    std::vector<EqProof*> stack{root};
    while (!stack.empty()) {
        EqProof* n = stack.back();
        // A shared node can be pushed by several parents before it is built; the later copies are
        // dropped here.
        if (n && built.find(n) != built.end()) {
            stack.pop_back();
            continue;
        }
        if (auto* h = dynamic_cast<EqHyp*>(n)) {
            stack.pop_back();
            // A basic edge must belong to one side as a whole, because its colour is taken from
            // its atom; true stands for B, false for A. An atom that has no such side cannot be
            // coloured and ends the construction.
            const TheoryAtomClassifier::status s = classifier->classify_atom(h->get_atom());
            if (s == TheoryAtomClassifier::AB_MIXED || s == TheoryAtomClassifier::UNKNOWN) {
                throw error("AB-mixed or UNKNOWN basic edge");
            }
            const EufItpEdge e{h->get_left(), h->get_right()};
            Path* p = new Path{e};
            made.push_back(p);
            built[n] = p;
            graph->colors[e] = classifier->is_B_colorable(s);
            if (!roots) collect(h->get_atom());
        } else if (auto* t = dynamic_cast<EqTrans*>(n)) {
            bool pushed = false;
            for (EqProof* s : t->get_steps()) {
                if (built.find(s) == built.end()) {
                    stack.push_back(s);
                    pushed = true;
                }
            }
            if (pushed) continue;
            stack.pop_back();
            Path* p = new Path;
            made.push_back(p);
            // Tracks the term reached so far, so that steps stored in either direction chain up.
            // From a, the step (a, b) is copied and the end becomes b; a following step (c, b)
            // does not start at b, so it is appended reversed as (b, c), and the end becomes c.
            Term_ const* end = t->get_left();
            for (EqProof* s : t->get_steps()) {
                const Path* q = built[s];
                // A step without edges moves nowhere, and it has no front edge to compare with the
                // current end.
                if (q->empty()) continue;
                if (q->front().left == end) {
                    p->insert(p->end(), q->begin(), q->end());
                } else {
                    for (std::size_t i = q->size(); i-- > 0;) {
                        p->push_back(EufItpEdge{(*q)[i].right, (*q)[i].left});
                    }
                }
                end = p->back().right;
            }
            built[n] = p;
        } else if (auto* c = dynamic_cast<EqCongr*>(n)) {
            bool pushed = false;
            for (EqProof* s : c->get_args()) {
                // A null argument has no proof to wait for. It is still entered in the list below
                // as a null path, so that entry i keeps describing child i.
                if (s && built.find(s) == built.end()) {
                    stack.push_back(s);
                    pushed = true;
                }
            }
            if (pushed) continue;
            stack.pop_back();
            const EufItpEdge e{c->get_left(), c->get_right()};
            congr_terms.push_back(e.left);
            congr_terms.push_back(e.right);
            // A congruence justified twice keeps its first argument list, so positions stay
            // aligned with the arguments.
            if (graph->parents.find(e) == graph->parents.end()) {
                std::vector<Path*>& list = graph->parents[e];
                for (EqProof* s : c->get_args()) list.push_back(s ? built[s] : nullptr);
            }
            Path* p = new Path{e};
            made.push_back(p);
            built[n] = p;
        } else {
            throw error("Unrecognized proof step");
        }
    }
    // Tested only after the whole walk, because without roots a later hypothesis may still add the
    // term that an earlier congruence needs.
    for (Term_ const* t : congr_terms) {
        if (known.find(t) == known.end()) return false;  // the cleanup empties the graph
    }
    // From here on the graph owns its paths. What remains in the made list are intermediate
    // results, such as the path of a hypothesis whose edge was copied into a transitivity path;
    // these are freed right away.
    cleanup.armed = false;
    graph->path = built[root];
    free_unkept(made, held_paths(*graph));
    return true;
}

// Tries the given proof first. If a congruence in it uses a term found in none of the atoms, the
// same hypotheses are proved again in the private engine, and the graph is built with their atoms
// as roots. The new proof is owned here and released on success and on failure; the caller's proof
// is not released.
void Interpolator::make_graph(Term_ const* atom, EqProof* proof, EufItpGraph* graph) {
    if (do_make_graph(atom, proof, graph, nullptr)) return;
    hsh::HashSet<Term_ const*> roots;
    EqProof* p = recompute_proof(atom, proof, roots);
    bool ok;
    try {
        ok = do_make_graph(atom, p, graph, &roots);
    } catch (...) {
        proof::release(p);
        throw;
    }
    proof::release(p);
    if (!ok) throw error("impossible to build a suitable congruence graph!");
}

namespace {

// Asserts a hypothesis atom in an engine (the atom of a negated hypothesis is (not A)).
void assert_hyp(Solver* s, Term_ const* atom, TermManager* m) {
    bool value = true;
    if (atom->get_symbol() == m->get_not_symbol()) {
        atom = atom->get_child(0);
        value = false;
    }
    s->tell_atom(atom);
    s->push_constraint(atom, value);
}

}  // namespace

// Asserts the hypotheses of the old proof afresh and asks for a new reason. The set receives the
// hypothesis atoms and the given atom, which the second construction uses as its roots. The
// returned proof belongs to the caller, who must release it.
EqProof* Interpolator::recompute_proof(Term_ const* atom, EqProof* proof,
                                       hsh::HashSet<Term_ const*>& set) {
    Solver* s = proof_solver.get();
    // The engine is a member and serves later calls too, so this call's assertions sit under a
    // checkpoint.
    CheckpointGuard guard(s);
    for_each_hyp<error>(proof, "Unrecognized proof step", [&](EqHyp* h) {
        assert_hyp(s, h->get_atom(), manager);
        set.insert(h->get_atom());
    });
    if (atom) {
        // The atom is made known to the engine but not asserted: it supplies terms, and must not
        // act as a premise of the new proof.
        if (!s->has_node(atom)) s->tell_atom(atom);
        set.insert(atom);
    }
    reason_atoms.clear();
    if (s->check()) {
        return s->get_congruence_reason(proof->get_left(), proof->get_right(), reason_atoms);
    }
    // The hypotheses can clash on their own, as x = 1 and x = 2 do by forcing 1 = 2. The proof of
    // that equality between numerals is then returned, so its ends can differ from those of the
    // old proof. Other kinds of conflict give nothing to build on and throw.
    bool first_negated = false;
    EqProof* conflict = s->get_conflict(reason_atoms, first_negated);
    auto* num = dynamic_cast<EqNumericNeq*>(conflict);
    // The inner proof is shared before the conflict around it is released, so that it outlives the
    // release.
    EqProof* out = num ? share(num->get_proof()) : nullptr;
    proof::release(conflict);
    if (!out) throw error("impossible to build a suitable congruence graph!");
    return out;
}

void Interpolator::extract_constraints(EqProof* proof, hsh::HashSet<Term_ const*>& set) {
    for_each_hyp<error>(proof, "unexpected proof step in extract_constraints", [&](EqHyp* h) {
        // The set filters duplicates while constraint_order remembers the order of first visits,
        // which iterating over a hash set would not give.
        if (set.find(h->get_atom()) != set.end()) return;
        set.insert(h->get_atom());
        constraint_order.push_back(h->get_atom());
    });
}

// ---------------------------------------------------------------- colouring

bool Interpolator::are_compatible(Term_ const* t1, Term_ const* t2) {
    const TheoryAtomClassifier::status s1 = classifier->classify(t1, true);
    const TheoryAtomClassifier::status s2 = classifier->classify(t2, true);
    if (s1 == TheoryAtomClassifier::UNKNOWN || s2 == TheoryAtomClassifier::UNKNOWN) {
        throw error("UKNOWN reported by the classifier");
    }
    if (s1 == TheoryAtomClassifier::AB_MIXED || s2 == TheoryAtomClassifier::AB_MIXED) {
        return false;
    }
    // Both ends have to fit the same side, B being tried first. An A-only term next to a B-only
    // one fits neither test, and make_colored then splits the edge.
    if (classifier->is_B_colorable(s1) && classifier->is_B_colorable(s2)) return true;
    return classifier->is_A_colorable(s1) && classifier->is_A_colorable(s2);
}

Term_ const* Interpolator::split_AB_mixed_path(Path* m, Path*& before, Path*& after) {
    // Cuts m, which must not be empty, at the first left end that both sides can use. For (a, c),
    // (c, b) with only c shared, the loop stops at k = 1: before is (a, c), after is (c, b), and c
    // is returned. A cut at k = 0 leaves before null. Both pieces are new copies owned by the
    // caller.
    before = after = nullptr;
    for (std::size_t k = 0; k < m->size(); ++k) {
        Term_ const* t = (*m)[k].left;
        const TheoryAtomClassifier::status s = classifier->classify(t, true);
        // The classifier may answer UNKNOWN for a numeral, which is accepted as a cutting point
        // all the same.
        if (s == TheoryAtomClassifier::AB_COMMON ||
            (s == TheoryAtomClassifier::UNKNOWN && manager->is_number(t->get_symbol()))) {
            if (k > 0) before = new Path(m->begin(), m->begin() + static_cast<long>(k));
            after = new Path(m->begin() + static_cast<long>(k), m->end());
            return t;
        }
    }
    // No left end qualified, so the cut falls at the far end: the whole path goes before, and
    // after stays null.
    before = new Path(*m);
    return m->back().right;
}

// Builds the middle term exactly as applied. make_colored matches argument paths to children by
// position, so a simplifier that folded 1 + 2 into 3 would leave nothing to match. The simplified
// form is built as well and, when it differs, remembered in the simplified map under the literal
// one.
Term_ const* Interpolator::make_term_nosimpl(Symbol const* f,
                                             const std::vector<Term_ const*>& args) {
    auto type_of = [](Term_ const* t) { return t->get_symbol()->get_output_type(); };
    // Middle terms can differ in type from the arguments they replace. If a sum's first two
    // arguments are now an integer and a real, the symbol is exchanged for the rational one, so
    // that the application stays well typed.
    Type const* real = manager->get_real_type();
    switch (manager->get_tag(f)) {
        case SymbolTag::PLUS:
            if (args.size() >= 2 && type_of(args[0]) != type_of(args[1])) {
                f = manager->get_rat_plus_symbol();
            }
            break;
        case SymbolTag::TIMES:
            if (args.size() >= 2 && type_of(args[0]) != type_of(args[1])) {
                f = manager->get_rat_times_symbol();
            }
            break;
        case SymbolTag::LEQ:
            if (args.size() >= 2 && type_of(args[0]) != type_of(args[1])) {
                f = manager->get_rat_leq_symbol();
            }
            break;
        case SymbolTag::EQ:
            if (args.size() == 2 && type_of(args[0]) != type_of(args[1]) &&
                manager->is_subtype(type_of(args[0]), real)) {
                f = manager->make_equality_symbol(real);
            }
            break;
        case SymbolTag::ITE:
            // Only the two branches are compared; argument 0 is the condition.
            if (args.size() == 3 && type_of(args[1]) != type_of(args[2]) &&
                manager->is_subtype(type_of(args[1]), real)) {
                f = manager->make_term_ite_symbol(real);
            }
            break;
        default:
            break;
    }
    Term_ const* t = manager->make_term(f, args);
    Term_ const* u;
    {
        TermManager::SettingsScope scope(manager);
        manager->set_term_simplification(false);
        u = manager->make_term(f, args);
    }
    if (t != u) simplified[u] = t;
    return u;
}

// Copies the graph so that each edge fits one side, splitting congruences whose ends do not. Paths
// are handled after the argument paths they depend on, since a split looks for its middle terms in
// the coloured arguments. The result gets fresh paths and shares none with the input, so each
// graph can be cleared on its own.
bool Interpolator::make_colored(EufItpGraph& in, EufItpGraph* out) {
    hsh::HashMap<Path*, Path*> image;
    std::vector<Path*> made;
    std::vector<Path*> stack;
    if (in.path) stack.push_back(in.path);
    std::vector<Term_ const*> mids;
    while (!stack.empty()) {
        Path* p = stack.back();
        if (image.find(p) != image.end()) {
            stack.pop_back();
            continue;
        }
        bool pushed = false;
        for (const EufItpEdge& e : *p) {
            auto it = in.parents.find(e);
            if (it == in.parents.end()) continue;
            for (Path* q : it->second) {
                if (q && image.find(q) == image.end()) {
                    stack.push_back(q);
                    pushed = true;
                }
            }
        }
        if (pushed) continue;
        stack.pop_back();
        Path* img = new Path;
        made.push_back(img);
        image[p] = img;
        for (const EufItpEdge& e : *p) {
            auto it = in.parents.find(e);
            // An edge without an argument list is a basic one: it was checked during construction
            // and keeps its colour.
            if (it == in.parents.end()) {
                img->push_back(e);
                out->colors[e] = in.colors[e];
                continue;
            }
            const std::vector<Path*>& list = it->second;
            if (are_compatible(e.left, e.right)) {
                img->push_back(e);
                if (out->parents.find(e) == out->parents.end()) {
                    std::vector<Path*>& dst = out->parents[e];
                    for (Path* q : list) dst.push_back(q ? image[q] : nullptr);
                }
                // Terms usable on both sides go to B. If this is false, the compatibility test has
                // already shown that both ends fit A.
                out->colors[e] = B_colorable(e.left) && B_colorable(e.right);
                continue;
            }
            // Splits f(a) -- f(b) with a only in A and b only in B. Given the argument path (a,
            // c), (c, b) with c shared, the middle term is f(c): the edge f(a) -- f(c) takes (a,
            // c) and colour A, the edge f(c) -- f(b) takes (c, b) and colour B.
            Term_ const* l = e.left;
            std::vector<Path*> left_list, right_list;
            mids.clear();
            for (std::size_t i = 0; i < list.size(); ++i) {
                Term_ const* ai = l->get_child(i);
                // Both ends have the same argument here, so the middle term takes it over and
                // neither half needs a path for it.
                if (!list[i]) {
                    mids.push_back(ai);
                    left_list.push_back(nullptr);
                    right_list.push_back(nullptr);
                    continue;
                }
                Path* m = image[list[i]];
                Path *before = nullptr, *after = nullptr;
                Term_ const* mid = m->empty() ? ai : split_AB_mixed_path(m, before, after);
                // The argument path may run from the right end's argument to the left one's. Its
                // front piece then belongs to the second half, so the pieces change places.
                if (!m->empty() && m->front().left != ai) std::swap(before, after);
                mids.push_back(mid);
                left_list.push_back(before);
                right_list.push_back(after);
            }
            Term_ const* mid = make_term_nosimpl(l->get_symbol(), mids);
            const EufItpEdge e1{l, mid};
            const EufItpEdge e2{mid, e.right};
            // Two splits can produce the same half edge. The first argument list stays, and the
            // new pieces must be deleted on the spot, because they are not in the made list that
            // is cleaned up at the end.
            for (auto& side : {std::make_pair(e1, &left_list), std::make_pair(e2, &right_list)}) {
                if (out->parents.find(side.first) == out->parents.end()) {
                    out->parents[side.first] = *side.second;
                } else {
                    for (Path* q : *side.second) delete q;
                }
            }
            img->push_back(e1);
            img->push_back(e2);
            // Each half takes its colour from its outer end, the middle term being meant for both
            // sides.
            out->colors[e1] = B_colorable(l);
            out->colors[e2] = B_colorable(e.right);
        }
    }
    out->path = in.path ? image[in.path] : nullptr;
    // Images of argument paths that were cut are no longer referenced, as the halves hold copies
    // of their pieces. Only what the result still holds survives.
    hsh::HashSet<Path*> keep = held_paths(*out);
    free_unkept(made, keep);
    return true;
}

// ---------------------------------------------------------------- dumps

std::string Interpolator::edge_to_str(const EufItpEdge& e) const {
    return "(" + manager->to_shallow_str_literal(e.left) + " -- " +
           manager->to_shallow_str_literal(e.right) + ")";
}

std::string Interpolator::path_to_str(const Path* p) const {
    // A null path and an empty one print alike.
    if (!p) return "[ ]";
    std::string s = "[ ";
    for (const EufItpEdge& e : *p) s += edge_to_str(e) + " ";
    return s + "]";
}

std::string Interpolator::graph_to_str(const EufItpGraph& g) const {
    std::string s = "BEGIN GRAPH\n" + path_to_str(g.path) + "\nPARENTS\n";
    for (const auto& e : g.parents) {
        s += edge_to_str(e.first) + " := {\n";
        for (const Path* p : e.second) s += "    " + path_to_str(p) + "\n";
        s += "  }\n";
    }
    s += "EDGE COLORS\n";
    for (const auto& e : g.colors) s += edge_to_str(e.first) + " " + (e.second ? "B" : "A") + "\n";
    return s + "END GRAPH\n";
}

void Interpolator::dump_edge(const EufItpEdge& e, std::ostream& out) const {
    out << edge_to_str(e);
}

void Interpolator::dump_path(const Path* p, std::ostream& out) const { out << path_to_str(p); }

void Interpolator::dump_graph(const EufItpGraph& g, std::ostream& out) const {
    out << graph_to_str(g) << std::flush;
}

// Prints the proof as an indented tree using an explicit stack. Shared sub-proofs are not tracked,
// so each occurrence is written out in full.
void Interpolator::dump_proof(EqProof* root) const {
    // Items: a node at a depth, or a closing text.
    struct Item {
        EqProof* node;
        int depth;
        const char* text;
    };
    auto lit = [&](Term_ const* t) { return manager->to_shallow_str_literal(t); };
    std::vector<Item> stack{Item{root, 0, nullptr}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        // Text items carry a null node, so they must be handled before the null test below, which
        // would print them as reflexivity.
        if (it.text) {
            std::cout << it.text;
            continue;
        }
        std::cout << std::string(static_cast<std::size_t>(it.depth), ' ');
        EqProof* n = it.node;
        std::vector<EqProof*> kids;
        if (!n) {
            std::cout << "(REFL)";
            continue;
        }
        if (auto* h = dynamic_cast<EqHyp*>(n)) {
            std::cout << "(EQHYP: (= " << lit(h->get_left()) << " " << lit(h->get_right()) << "))";
            continue;
        }
        if (auto* t = dynamic_cast<EqTrans*>(n)) {
            std::cout << "(EQTRANS: <";
            kids = t->get_steps();
        } else if (auto* c = dynamic_cast<EqCongr*>(n)) {
            std::cout << "(EQCONGR: <";
            kids = c->get_args();
        } else if (auto* q = dynamic_cast<EqNeq*>(n)) {
            std::cout << "(EQNEQ: <";
            kids = {q->get_proof()};
        } else if (auto* q2 = dynamic_cast<EqNumericNeq*>(n)) {
            std::cout << "(EQNUMNEQ: <";
            kids = {q2->get_proof()};
        } else {
            std::cout << "(UNKNOWN: " << static_cast<const void*>(n) << ")";
            continue;
        }
        std::cout << lit(n->get_left()) << " : " << lit(n->get_right()) << ">";
        // Items come off in reverse order, so the closing bracket goes in first and the children
        // from last to first, each followed by its line break. With two children the output is
        // break, first, break, second, bracket.
        stack.push_back(Item{nullptr, 0, ")"});
        for (std::size_t i = kids.size(); i-- > 0;) {
            stack.push_back(Item{kids[i], it.depth + 1, nullptr});
            stack.push_back(Item{nullptr, 0, "\n"});
        }
    }
    std::cout << std::endl;
}

}  // namespace euf
}  // namespace tarn
