// Cardinality constraints: a bound on a sum of (ite c 1 0) terms becomes a Boolean formula over
// an odd-even merge sorting network of the conditions, which clause conversion and the SAT
// engine handle directly. Comparators are factory terms, so equal sub-networks are shared.
#pragma once

#include <cstdint>
#include <vector>

#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"

namespace tarn {

// Builds the network for one rewrite over borrowed inputs. Sorted outputs: y_j holds exactly
// when at least j + 1 inputs hold.
class CardManager {
  public:
    CardManager(TermManager* mgr, const std::vector<Term_ const*>* inputs, bool negate = false)
        : mgr(mgr), inputs(inputs), negate(negate) {}
    // At most k of the inputs hold.
    Term_ const* make_atmost(std::uint64_t k) const;
    static void make_sorting(TermManager* mgr, const std::vector<Term_ const*>& in,
                             std::vector<Term_ const*>& out);
    static void make_merge(TermManager* mgr, const std::vector<Term_ const*>& a,
                           const std::vector<Term_ const*>& b, std::vector<Term_ const*>& out);

  private:
    TermManager* mgr;
    const std::vector<Term_ const*>* inputs;
    bool negate;
};

namespace norm {

class RewriteRule_pb_ite_sum : public TermNormalizer::norm_fun {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::LEQ; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override {
        return "(<= (+ (ite t1 1 0) ... (ite tn 1 0)) k) >> (at_most_k t1 ... tn)";
    }
    // Whether t is a sum of (ite c 1 0) leaves; conds receives the c, right to left.
    bool is_pb_true_count(TermManager* mgr, Term_ const* t, std::vector<Term_ const*>& conds) const;
};

}  // namespace norm
}  // namespace tarn
