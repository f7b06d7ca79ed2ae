// euf::Interpolator: Craig interpolants of EUF conflicts and the splitting of EUF conflicts
// that rest on AB-mixed equalities.
//
// A conflict proof (EqNeq: a disequality whose sides are proved equal; EqNumericNeq: two
// distinct numerals proved equal) becomes a colourable congruence graph: the main path joins the
// two refuted terms, a congruence edge lists the paths proving its argument equalities, and
// every edge is coloured A or B. A congruence between terms that cannot share a side is split
// through a middle term built from the shared split points of its argument paths. The
// interpolant is assembled from the B-coloured runs of the paths and the B premises on which the
// A-coloured runs rest.
//
// Owned by the EUF theory solver (made on its first request) or made for one call. The two
// private engines never hold a constraint between calls: every use opens one checkpoint and
// undoes it on every exit. Paths are heap vectors handled by pointer; a graph owns the paths it
// reaches and frees each distinct one once. Caches are keyed by path address and emptied
// before and after each request.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terms/term.h"
#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

class TermManager;

namespace itp {
class EqItpMap;
class TheoryAtomClassifier;
}  // namespace itp

namespace euf {

class EqProof;
class Solver;

class Interpolator {
  public:
    class error : public Exception {
      public:
        explicit error(const std::string& msg) : Exception(msg, true) {}
    };

    // One equality step; (a, b) and (b, a) are the same key.
    struct EufItpEdge {
        Term_ const* left;
        Term_ const* right;
        bool operator==(const EufItpEdge& o) const {
            return (left == o.left && right == o.right) || (left == o.right && right == o.left);
        }
    };
    struct EdgeHash {
        std::size_t operator()(const EufItpEdge& e) const {
            return static_cast<std::size_t>(e.left->get_id() ^ e.right->get_id());
        }
    };
    // Consecutive edges share a term; a path stands for the equality of its two ends, the
    // empty path for true.
    using Path = std::vector<EufItpEdge>;
    using Factorization = std::vector<std::pair<Path*, bool>>;
    // B-premise set: distinct paths in insertion order (so output is the same run to run).
    using PremiseSet = std::vector<Path*>;

    struct EufItpGraph {
        EufItpGraph() = default;
        EufItpGraph(const EufItpGraph&) = delete;
        EufItpGraph& operator=(const EufItpGraph&) = delete;
        ~EufItpGraph() { clear(); }
        // Frees every distinct path once and empties the graph.
        void clear();

        Path* path = nullptr;
        // Congruence edge -> argument paths in argument order (null: identical arguments).
        hsh::HashMap<EufItpEdge, std::vector<Path*>, EdgeHash> parents;
        // True for B; an absent edge reads as A.
        hsh::HashMap<EufItpEdge, bool, EdgeHash> colors;
    };

    Interpolator(TermManager* manager, Solver* solver);
    ~Interpolator();
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    void set_classifier(itp::TheoryAtomClassifier* c) { classifier = c; }

    // The interpolant of an EqNeq or EqNumericNeq conflict.
    Term_ const* get_interpolant(itp::TheoryAtomClassifier* c, EqProof* proof);
    // The conflict itself (one more reference) and null when no AB-mixed equality is involved;
    // else the conflict re-derived over the halves of the recorded splits: for a mixed
    // disequality its A-side and B-side parts. Every proof returned holds one reference.
    std::pair<EqProof*, EqProof*> split_mixed_proof(itp::TheoryAtomClassifier* c, EqProof* proof,
                                                    itp::EqItpMap& map);

    // ---- graph construction and colouring ----
    void make_graph(Term_ const* atom, EqProof* proof, EufItpGraph* graph);
    bool do_make_graph(Term_ const* atom, EqProof* proof, EufItpGraph* graph,
                       const hsh::HashSet<Term_ const*>* roots);
    EqProof* recompute_proof(Term_ const* atom, EqProof* proof, hsh::HashSet<Term_ const*>& set);
    void extract_constraints(EqProof* proof, hsh::HashSet<Term_ const*>& set);
    bool make_colored(EufItpGraph& in, EufItpGraph* out);
    bool are_compatible(Term_ const* t1, Term_ const* t2);
    Term_ const* split_AB_mixed_path(Path* m, Path*& before, Path*& after);
    Term_ const* make_term_nosimpl(Symbol const* f, const std::vector<Term_ const*>& args);

    // ---- interpolants over a coloured graph ----
    Term_ const* path_to_term(const Path* p);
    const Factorization& get_factorization(EufItpGraph& g, Path* p);
    const PremiseSet& get_B_premise_set(EufItpGraph& g, Path* p);
    Term_ const* get_A_justification(EufItpGraph& g, Path* p);
    Term_ const* get_B_interpolant(EufItpGraph& g, Path* p);
    Term_ const* get_A_interpolant(EufItpGraph& g);
    void clear_factorization_cache();
    void clear_premise_cache();

    // ---- debugging (no caller in normal runs) ----
    std::string edge_to_str(const EufItpEdge& e) const;
    std::string path_to_str(const Path* p) const;
    std::string graph_to_str(const EufItpGraph& g) const;
    void dump_edge(const EufItpEdge& e, std::ostream& out) const;
    void dump_path(const Path* p, std::ostream& out) const;
    void dump_graph(const EufItpGraph& g, std::ostream& out) const;
    void dump_proof(EqProof* p) const;
    // Writes "euf_a_imp_itp.NNN.smt" and "euf_b_and_itp.NNN.smt" to the working directory.
    void debug_dump_interpolation_check(EqProof* proof, Term_ const* itp);

    const hsh::HashMap<Term_ const*, Term_ const*>& get_simplified() const { return simplified; }

  private:
    bool B_colorable(Term_ const* t);
    bool A_colorable(Term_ const* t);
    // Premise and interpolant rules: the sub-paths a path's result is built from.
    void premise_children(EufItpGraph& g, Path* p, std::vector<Path*>& out);

    TermManager* manager;
    Solver* solver;
    itp::TheoryAtomClassifier* classifier = nullptr;
    std::unique_ptr<Solver> proof_solver;
    std::unique_ptr<Solver> split_solver;
    hsh::HashMap<Term_ const*, Term_ const*> simplified;
    std::vector<Term_ const*> reason_atoms;
    hsh::HashSet<Term_ const*> constraints;
    // Hypothesis atoms of the proof being split, in the order first met.
    std::vector<Term_ const*> constraint_order;
    hsh::HashMap<Path*, Factorization*> factorization_cache;
    hsh::HashMap<Path*, PremiseSet*> premise_cache;
};

}  // namespace euf
}  // namespace tarn
