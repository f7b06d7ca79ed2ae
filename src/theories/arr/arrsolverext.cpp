// Extensionality lemmas: two arrays that differ differ at an index constant made for their
// equality, (a = b) or not (a[k] = b[k]). Most pairs need none; the step is a cascade of
// filters (weak equivalence, pairs already handled, a witness of difference, polarity of the
// separating atoms, the function-argument condition).
#include <algorithm>

#include "preprocessing/polaritychecker.h"
#include "rewriting/iesimplifier.h"
#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "terms/termvisitor.h"
#include "theories/arr/arrsolver.h"
#include "theories/euf/eufsolver.h"
#include "util/logger.h"

namespace tarn {
namespace arr {

namespace {

struct FindTerm {
    Term_ const* target;
    bool found = false;
    int visit(Term_ const* t, bool pre) {
        if (!pre) return 2;
        if (t == target) {
            found = true;
            return 0;
        }
        // Sub-terms have smaller ids than their parents.
        return t->get_id() < target->get_id() ? 1 : 2;
    }
};

}  // namespace

bool Solver::generate_ext_lemmas() {
    poll();
    if (array_terms.empty() || only_local_lemmas) return false;
    compute_bowtie_relation();
    ExtSet& considered = considered_pairs;
    considered.clear();
    class_read_ranges.clear();
    indexed_reads.clear();
    occurs_memo.clear();
    for (const ExtLemma& p : ext_lemma_cache) {
        Term_ const* x = euf->get_representative(p.first);
        Term_ const* y = euf->get_representative(p.second);
        considered.insert(x && y ? ExtLemma(x, y) : p);
    }
    if (generate_ext_lemmas(considered, false)) return true;
    return generate_ext_lemmas(considered, true);
}

void Solver::compute_bowtie_relation() {
    bowtie_rep.clear();
    hsh::HashMap<Term_ const*, std::vector<Term_ const*>> member_sets;
    std::vector<Term_ const*> reps;
    euf->get_all_representatives(&reps);
    for (Term_ const* r : reps) {
        std::vector<Term_ const*>& ms = member_sets[r];
        for (auto it = euf->congruence_class_begin(r); it != euf->congruence_class_end(r); ++it) {
            bowtie_rep[*it] = r;
            ms.push_back(*it);
        }
    }
    for (auto& kv : write_terms) {
        Term_ const* w = kv.first;
        auto pi = bowtie_rep.find(w->get_child(0));
        auto qi = bowtie_rep.find(w);
        Term_ const* p = pi == bowtie_rep.end() ? nullptr : pi->second;
        Term_ const* q = qi == bowtie_rep.end() ? nullptr : qi->second;
        if (p == q || !p || !q) continue;
        std::vector<Term_ const*>& mp = member_sets[p];
        std::vector<Term_ const*>& mq = member_sets[q];
        Term_ const* keep = mp.size() < mq.size() ? q : p;
        Term_ const* gone = keep == q ? p : q;
        std::vector<Term_ const*>& mk = member_sets[keep];
        std::vector<Term_ const*>& mg = member_sets[gone];
        for (Term_ const* m : mg) {
            bowtie_rep[m] = keep;
            mk.push_back(m);
        }
        mg.clear();
    }
}

Term_ const* Solver::bowtie_representative(Term_ const* t) {
    auto it = bowtie_rep.find(t);
    return it == bowtie_rep.end() ? t : it->second;
}

bool Solver::generate_ext_lemmas(ExtSet& considered, bool cross) {
    std::uint64_t limit =
        config->lazy_lemmas ? static_cast<std::uint64_t>(config->max_ext_lemmas) : 0;
    if (config->enable_ext_arg) {
        bowtie_arg_uses.clear();
        for (auto& kv : uf_arg_uses) {
            Term_ const* r = rep(kv.first);
            auto& tbl = bowtie_arg_uses[r];
            for (auto& u : kv.second) tbl.insert(u);
        }
    }
    std::uint64_t n = 0;
    // Only the first term of each class: a pair of classes is considered once, at the pair of
    // their first terms, and a class is never paired with itself to any effect. So `considered`
    // need only hold the pairs of earlier lemmas.
    hsh::HashSet<Term_ const*>& seen = classes_seen;
    seen.clear();
    scratch.clear();
    for (auto& kv : array_terms) {
        if (seen.insert(rep(kv.first)).second) scratch.push_back(kv.first);
    }
    std::vector<Term_ const*> terms;
    terms.swap(scratch);
    ext_reps.clear();
    ext_bowties.clear();
    for (Term_ const* t : terms) {
        ext_reps.push_back(rep(t));
        ext_bowties.push_back(bowtie_representative(ext_reps.back()));
    }
    // Only unmergeable pairs and pairs meeting the argument condition can give a lemma. Two
    // array classes are unmergeable only through a disequality, which both classes hold, and
    // the argument condition needs function-argument uses on both sides; so the other pairs
    // are dropped before the witness search, and only classes with a disequality or with uses
    // are paired at all, unless the trace wants every search.
    const bool prefilter = !tracing();
    ext_kinds.clear();
    ext_partners.clear();
    for (std::size_t i = 0; i < terms.size(); ++i) {
        unsigned kind = 3;
        if (prefilter) {
            auto ai = bowtie_arg_uses.find(ext_reps[i]);
            kind = (euf->has_disequalities(ext_reps[i]) ? 1u : 0u) |
                   (ai != bowtie_arg_uses.end() && !ai->second.empty() ? 2u : 0u);
        }
        ext_kinds.push_back(static_cast<std::uint8_t>(kind));
        if (kind) ext_partners.push_back(static_cast<std::uint32_t>(i));
    }
    bool stop = false;
    std::size_t next_partner = 0;
    for (std::size_t i = 0; i < terms.size() && !stop; ++i) {
        poll();
        if (!ext_kinds[i]) continue;
        // i is a partner itself: the ones after it are the later terms.
        while (next_partner < ext_partners.size() && ext_partners[next_partner] <= i) {
            ++next_partner;
        }
        Term_ const* t1 = terms[i];
        Term_ const* r1 = ext_reps[i];
        Type const* sort = t1->get_symbol()->get_output_type();
        bool finite = manager->is_finite_domain_type(sort->get_component(1));
        for (std::size_t q = next_partner; q < ext_partners.size(); ++q) {
            const std::size_t j = ext_partners[q];
            if (!(ext_kinds[i] & ext_kinds[j])) continue;
            Term_ const* t2 = terms[j];
            if (t2->get_symbol()->get_output_type() != sort) continue;
            Term_ const* r2 = ext_reps[j];
            // The first pass takes the pairs in one store-connected group, the second the rest.
            if ((ext_bowties[i] != ext_bowties[j]) != cross) continue;
            if (cross && !finite && !model_computer) continue;
            if (prefilter && !euf->unmergeable_terms(r1, r2) && !check_ext_arg_condition(r1, r2)) {
                continue;
            }
            ExtLemma p(r1, r2);
            if (considered.find(p) != considered.end()) continue;
            if (config->enable_witness && find_witness(r1, r2)) continue;
            // A disequality the model may drop does not excuse a pair that the argument
            // condition still needs apart.
            if (r1 != r2 && euf->unmergeable_terms(r1, r2) && !can_ignore_ext_lemma(r1, r2)) {
                ext_lemma_cache.insert(p);
                push_lemma(ext_lemma(p));
                ++n;
                continue;
            }
            if (r1 == r2) continue;
            if (check_ext_arg_condition(r1, r2)) {
                ext_lemma_cache.insert(p);
                push_lemma(ext_lemma(p));
                if (limit - 1 < n) {
                    stop = true;
                    n = n + 1;
                    break;
                }
                ++n;
            }
        }
    }
    terms.swap(scratch);
    return n > 0;
}

bool Solver::check_ext_arg_condition(Term_ const* a, Term_ const* b) {
    if (bowtie_arg_uses.empty()) return false;
    auto ai = bowtie_arg_uses.find(a);
    auto bi = bowtie_arg_uses.find(b);
    if (ai == bowtie_arg_uses.end() || bi == bowtie_arg_uses.end() || ai->second.empty() ||
        bi->second.empty()) {
        return false;
    }
    // The recorded position of a use is only one of the argument's places: an array may stand
    // at several places of one application (f(a,a)), and members of one class at others. So
    // every array place is tried, the one of a against the one of b.
    for (auto& su : ai->second) {
        Term_ const* s = su.first;
        for (auto& tu : bi->second) {
            Term_ const* t = tu.first;
            if (s == t || s->get_arity() != t->get_arity()) continue;
            long ks = 0, kt = 0;
            euf->get_node_symbol_id(s, ks);
            euf->get_node_symbol_id(t, kt);
            if (ks != kt) continue;
            // Array arguments in other places may take one value in the model even where
            // their classes differ, so they do not keep the applications apart.
            bool same = true, place = false;
            for (std::uint64_t i = 0; i < s->get_arity() && same; ++i) {
                Term_ const* x = s->get_child(i);
                Term_ const* y = t->get_child(i);
                if (manager->is_array_type(x->get_symbol()->get_output_type())) {
                    place = place || (rep(x) == a && rep(y) == b);
                } else {
                    same = bowtie_representative(rep(x)) == bowtie_representative(rep(y));
                }
            }
            if (same && place) return true;
        }
    }
    return false;
}

bool Solver::can_ignore_ext_lemma(Term_ const* a, Term_ const* b) {
    if (!config->enable_ext_polarity || !polarity_checker) return false;
    std::vector<Term_ const*> diseqs;
    euf->collect_disequalities(a, b, diseqs);
    for (Term_ const* d : diseqs) {
        if ((*polarity_checker)(d) != POLARITY_POSITIVE) return false;
    }
    return true;
}

bool Solver::separated_in_model(Term_ const* x, Term_ const* y) {
    // A false atom that occurs only positively is free: the model need not make it false,
    // and the arithmetic solver never enforces it. A witness resting on it alone would leave
    // two different arrays with no index at which their values differ.
    if (!polarity_checker) return true;
    std::vector<Term_ const*> diseqs;
    if (!euf->collect_disequalities(x, y, diseqs)) return true;  // distinct values
    for (Term_ const* d : diseqs) {
        if ((*polarity_checker)(d) != POLARITY_POSITIVE) return true;
    }
    return false;
}

std::pair<std::uint32_t, std::uint32_t> Solver::class_reads(Term_ const* a) {
    auto found = class_read_ranges.find(a);
    if (found != class_read_ranges.end()) return found->second;
    auto begin = static_cast<std::uint32_t>(indexed_reads.size());
    for (auto it = euf->congruence_class_begin(a); it != euf->congruence_class_end(a); ++it) {
        auto ri = reads_of.find(*it);
        if (ri == reads_of.end()) continue;
        for (auto& rk : ri->second) {
            Term_ const* r = rk.first;
            if (!manager->is_array_read(r->get_symbol())) continue;
            Term_ const* i = euf->get_representative(r->get_child(1));
            if (i) indexed_reads.push_back(IndexedRead{i, r});
        }
    }
    auto end = static_cast<std::uint32_t>(indexed_reads.size());
    std::sort(indexed_reads.begin() + begin, indexed_reads.end(),
              [](const IndexedRead& x, const IndexedRead& y) {
                  return x.index->get_id() < y.index->get_id() ||
                         (x.index == y.index && x.read->get_id() < y.read->get_id());
              });
    class_read_ranges[a] = {begin, end};
    return {begin, end};
}

bool Solver::find_witness(Term_ const* a, Term_ const* b) {
    // A pair of reads at the same index, one on each array, whose values cannot be equal.
    poll();
    log(5, "ARR") << "find_witness: for a=" << outshallowterm(manager, a) << endlog;
    log(5, "ARR") << "find_witness: for b=" << outshallowterm(manager, b) << endlog;
    Term_ const* w = bowtie_representative(a);
    auto [xa, ea] = class_reads(a);
    auto [xb, eb] = class_reads(b);
    while (xa < ea && xb < eb) {
        Term_ const* ia = indexed_reads[xa].index;
        Term_ const* ib = indexed_reads[xb].index;
        if (ia != ib) {
            if (ia->get_id() < ib->get_id()) {
                ++xa;
            } else {
                ++xb;
            }
            continue;
        }
        std::uint32_t ya = xa, yb = xb;
        while (ya < ea && indexed_reads[ya].index == ia) ++ya;
        while (yb < eb && indexed_reads[yb].index == ia) ++yb;
        log(5, "ARR") << "unmergeable_indicies: " << "Compare representatives:"
                      << outshallowterm(manager, ia) << " == " << outshallowterm(manager, ib)
                      << endlog;
        for (std::uint32_t p = xa; p < ya; ++p) {
            Term_ const* x = indexed_reads[p].read;
            for (std::uint32_t q = xb; q < yb; ++q) {
                Term_ const* y = indexed_reads[q].read;
                log(5, "ARR") << "unmergeable_indicies: " << "Check merging terms:"
                              << outshallowterm(manager, x) << " <=merge=> "
                              << outshallowterm(manager, y) << endlog;
                if (euf->has_node(x) && euf->has_node(y) && euf->unmergeable_terms(x, y) &&
                    separated_in_model(x, y) && !occurs_in_class(w, x) && !occurs_in_class(w, y)) {
                    log(5, "ARR") << "unmergeable indicies: " << "cannot merge. " << endlog;
                    log(5, "ARR") << "find_witness: "
                                  << "Unmergeable indices prevented an instantiation." << endlog;
                    return true;
                }
            }
        }
        xa = ya;
        xb = yb;
    }
    return false;
}

bool Solver::occurs_in_class(Term_ const* w, Term_ const* t) {
    TermPairKey key{w, rep(t)};
    auto found = occurs_memo.find(key);
    if (found != occurs_memo.end()) return found->second;
    bool occurs = occurs_in_class_walk(w, t);
    occurs_memo[key] = occurs;
    return occurs;
}

bool Solver::occurs_in_class_walk(Term_ const* w, Term_ const* t) {
    FindTerm cb;
    cb.target = w;
    TermVisitor<FindTerm> v(&cb, true, &manager->get_visit_marks());
    for (auto it = euf->congruence_class_begin(t); it != euf->congruence_class_end(t); ++it) {
        Term_ const* m = *it;
        if (m == w) return true;
        if (m->get_id() <= w->get_id()) continue;
        v.visit(m, true);
        if (cb.found) return true;
    }
    return false;
}

Solver::Lemma Solver::ext_lemma(const ExtLemma& p) {
    Term_ const* x = p.first;
    Term_ const* y = p.second;
    Type const* index_type = x->get_symbol()->get_output_type()->get_component(1);
    Term_ const* e = lemma_eq(x, y);
    Lemma l;
    l.handle = e;
    if (e != manager->make_constant(manager->get_false_symbol())) l.clause.emplace_back(e, false);
    Term_ const* k;
    if (index_type == manager->get_bool_type()) {
        // A fresh Boolean index would be no atom, and nothing would give it a value: the
        // arrays differ at true or at false.
        k = manager->make_true();
        for (Term_ const* v : {manager->make_true(), manager->make_false()}) {
            Term_ const* c = lemma_eq(make_read(manager, x, v, true), make_read(manager, y, v, true));
            if (c != manager->make_true()) l.clause.emplace_back(c, true);
        }
    } else {
        Symbol const* s = manager->make_symbol(".idx" + std::to_string(e->get_id()), index_type);
        k = manager->make_constant(s);
        Term_ const* c = lemma_eq(make_read(manager, x, k, true), make_read(manager, y, k, true));
        if (c != manager->make_constant(manager->get_true_symbol())) l.clause.emplace_back(c, true);
    }
    if (proofs_on()) l.proof = new ExtProof(x, y, k);
    ++num_ext_lemmas;
    return l;
}

}  // namespace arr
}  // namespace tarn
