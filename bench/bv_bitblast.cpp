// Sizes and speed of the bit-blasters, run by hand (bench/bv_bitblast.py drives it):
//   bench_bv_bitblast table        CSV per operator x width x mode: AIG nodes, CNF variables and
//                                  clauses, encode time (bit-blasting plus conversion) and rate
//   bench_bv_bitblast smt2 DIR     the same atoms as SMT-LIB files DIR/OP_W.smt2
//   bench_bv_bitblast miters DIR [MAXW]  miter families as DIMACS (DIR/NAME.mMODE.cnf, through the
//                                  DIMACS sink, with the words of x and y named) and as SMT-LIB
//                                  (DIR/NAME.smt2); NAME.expect holds the expected answer and,
//                                  for the sat ones, the property a model must have
//   bench_bv_bitblast equiv DIR W  per operator at width W, the three encodings over shared
//                                  operand bits, pairwise joined by one miter (unsatisfiable when
//                                  they agree): DIR/equiv_OP_W.cnf
// The atom of a word operator is (= z (op x y)); comparators are bit-blasted alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/theories/bv/bitblast_harness.h"
#include "config/configuration.h"
#include "numbers/numbers.h"
#include "terms/term.h"
#include "terms/termmanager.h"
#include "theories/bv/aigwordclausifier.h"
#include "theories/bv/wordclausifier.h"

namespace tarn {
namespace {

using bv::BvLit;

// Counts variables and clauses that would reach an engine.
class CountingSink : public bv::ClauseSink {
  public:
    // Numbers variables from 0 in call order, so vars is at once the next index and the count so
    // far.
    BvLit new_atom() override { return bv::from_var(vars++); }
    // Answering false offers no ready literal for a term and leaves the out pointer unwritten, so
    // nothing is shared through proxies.
    bool get_proxy(Term_ const*, BvLit*) override { return false; }
    void add_clause() override {
        // A clause counts only if clause_to_dpll returns true. current_clause is cleared in either
        // case, because callers fill the same vector for the next clause.
        if (bv::clause_to_dpll(current_clause, buf)) ++clauses;
        current_clause.clear();
    }
    long vars = 0;
    long clauses = 0;

  private:
    std::vector<dpll::Lit> buf;
};

// Mode 0 picks WordClausifier; modes 1 and 2 both pick AigWordClausifier and differ only in the
// bit_blast_mode stored in conf. The blaster receives pointers to tm and conf, so callers declare
// those first and let them outlive it.
std::unique_ptr<bv::WordClausifierInterface> make_blaster(int mode, TermManager* tm,
                                                          Configuration::Theory::Bv* conf) {
    // This changes the caller's conf. write_equivalence shares one conf among three blasters and
    // finishes each encoding before the next call here changes the mode.
    conf->bit_blast_mode = mode;
    if (mode == 0) return std::make_unique<bv::WordClausifier>(tm, conf);
    return std::make_unique<bv::AigWordClausifier>(tm, conf, false);
}

struct Op {
    // Used in CSV rows and file names, which is why equality is "eq" here and "=" in smt. atom_of
    // and smt2 also compare it with "bvcomp" to choose the width of z, so renaming that entry
    // would break both.
    const char* name;
    const char* smt;  // SMT-LIB operator
    // True if the operator's result is itself an atom; otherwise the result is a word and has to
    // be equated with z.
    bool predicate;
    // Read only by widths, where it selects the longer list of widths.
    bool linear;
    // Member pointer called as (tm.*op.mk)(x, y), so an operator fits this table only if its maker
    // takes exactly two terms.
    Term_ const* (TermManager::*mk)(Term_ const*, Term_ const*);
};

const Op ops[] = {
    {"bvand", "bvand", false, true, &TermManager::make_bv_and},
    {"bvor", "bvor", false, true, &TermManager::make_bv_or},
    {"bvxor", "bvxor", false, true, &TermManager::make_bv_xor},
    {"bvadd", "bvadd", false, true, &TermManager::make_bv_add},
    {"bvsub", "bvsub", false, true, &TermManager::make_bv_sub},
    {"bvmul", "bvmul", false, false, &TermManager::make_bv_mul},
    {"bvudiv", "bvudiv", false, false, &TermManager::make_bv_udiv},
    {"bvurem", "bvurem", false, false, &TermManager::make_bv_urem},
    {"bvsdiv", "bvsdiv", false, false, &TermManager::make_bv_sdiv},
    {"bvsrem", "bvsrem", false, false, &TermManager::make_bv_srem},
    {"bvshl", "bvshl", false, false, &TermManager::make_bv_lshl},
    {"bvlshr", "bvlshr", false, false, &TermManager::make_bv_lshr},
    {"bvashr", "bvashr", false, false, &TermManager::make_bv_ashr},
    {"bvcomp", "bvcomp", false, true, &TermManager::make_bv_comp},
    {"eq", "=", true, true, &TermManager::make_equal},
    {"bvult", "bvult", true, true, &TermManager::make_bv_ult},
    {"bvule", "bvule", true, true, &TermManager::make_bv_ule},
    {"bvslt", "bvslt", true, true, &TermManager::make_bv_slt},
    {"bvsle", "bvsle", true, true, &TermManager::make_bv_sle},
};

std::vector<int> widths(const Op& op) {
    // The other operators stop at 64 because of circuit size: an array multiplier has about w * w
    // partial products, 4096 at 64 bits but 65536 at 256.
    if (op.linear) return {8, 16, 32, 64, 128, 256};
    return {8, 16, 32, 64};
}

// A constant in the SMT sense, that is a free unknown of w bits, not a numeral.
Term_ const* var(TermManager& tm, const std::string& n, std::uint64_t w) {
    return tm.make_constant(tm.make_symbol(n, tm.get_bv_type(w)));
}

// A predicate is returned as it stands. A word result is equated with a free z, which makes the
// atom depend on the whole output word.
Term_ const* atom_of(TermManager& tm, const Op& op, int w) {
    Term_ const* x = var(tm, "x", w);
    Term_ const* y = var(tm, "y", w);
    Term_ const* t = (tm.*op.mk)(x, y);
    if (op.predicate) return t;
    // bvcomp yields a single bit whatever the operand width, and both sides of an equality need
    // the same width. At w = 32, z has 1 bit for bvcomp and 32 for bvadd.
    const std::uint64_t zw = std::string(op.name) == "bvcomp" ? 1 : w;
    return tm.make_equal(var(tm, "z", zw), t);
}

// Gives 0 for mode 0, where the cast fails because that blaster is not an AigWordClausifier.
std::size_t aig_nodes(bv::WordClausifierInterface* b) {
    auto* a = dynamic_cast<bv::AigWordClausifier*>(b);
    return a ? a->get_aig_manager()->num_nodes() : 0;
}

void table() {
    std::printf("op,width,mode,aig_nodes,vars,clauses,seconds,clauses_per_second\n");
    for (const Op& op : ops) {
        for (int w : widths(op)) {
            for (int mode = 0; mode <= 2; ++mode) {
                long vars = 0, clauses = 0;
                std::size_t nodes = 0;
                int reps = 0;
                double secs = 0;
                const auto start = std::chrono::steady_clock::now();
                // Repeats the encoding until 0.2 s of wall time have passed, and at least once, so
                // that short encodings are averaged over many runs. Each round builds its own
                // managers, sink and blaster, so no cached term or bit carries over and shortens a
                // later run.
                do {
                    TermManager tm;
                    Configuration conf;
                    Term_ const* a = atom_of(tm, op, w);
                    // The clock starts after the term is built: term construction counts towards
                    // the 0.2 s limit but not towards secs.
                    const auto t0 = std::chrono::steady_clock::now();
                    CountingSink sink;
                    auto bb = make_blaster(mode, &tm, &conf.theory.bv);
                    const BvLit l = bb->bit_blast(a, &sink);
                    // Asserts the atom as a unit clause, so the reported clause count includes it.
                    sink.current_clause.assign(1, l);
                    sink.add_clause();
                    secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                                .count();
                    // Overwritten in each round, not summed: the row shows the sizes of the last
                    // encoding next to the mean time.
                    vars = sink.vars;
                    clauses = sink.clauses;
                    nodes = aig_nodes(bb.get());
                    ++reps;
                } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                             .count() < 0.2);
                secs /= reps;
                std::printf("%s,%d,%d,%zu,%ld,%ld,%.6f,%.0f\n", op.name, w, mode, nodes, vars,
                            clauses, secs, clauses / secs);
                // Stdout is usually block-buffered when it goes to a pipe or file; flushing makes
                // each row visible as soon as it is measured.
                std::fflush(stdout);
            }
        }
    }
}

// Writes as text the atom that atom_of builds as a term, so the two must change together. For
// bvadd at width 8, bvadd_8.smt2 asserts (= z (bvadd x y)). The directory must exist, since
// opening an ofstream does not create it.
void smt2(const std::string& dir) {
    for (const Op& op : ops) {
        for (int w : widths(op)) {
            std::ofstream f(dir + "/" + op.name + "_" + std::to_string(w) + ".smt2");
            f << "(set-logic QF_BV)\n";
            for (const char* v : {"x", "y"})
                f << "(declare-fun " << v << " () (_ BitVec " << w << "))\n";
            const std::string app = std::string("(") + op.smt + " x y)";
            if (op.predicate) {
                f << "(assert " << app << ")\n";
            } else {
                // Same width rule for z as in atom_of.
                const int zw = std::string(op.name) == "bvcomp" ? 1 : w;
                f << "(declare-fun z () (_ BitVec " << zw << "))\n";
                f << "(assert (= z " << app << "))\n";
            }
            f << "(check-sat)\n(exit)\n";
        }
    }
}

// A miter family member: a formula over x, y (and z) of width w, its SMT-LIB text and the
// expected answer with, for sat members, the property a model of x and y must have.
struct Miter {
    std::string name;
    int w;
    // A function and not a finished term, because write_miters builds the formula again in a new
    // TermManager for each mode.
    std::function<Term_ const*(TermManager&, Term_ const*, Term_ const*, Term_ const*)> build;
    // Has to state the same formula as build; the two are written separately and nothing here
    // compares them.
    std::string smt;     // the asserted formula over x, y, z
    std::string expect;  // "unsat", or "sat PROPERTY"
};

// SMT-LIB numeral with a decimal value: 5 at width 8 becomes (_ bv5 8).
std::string bvnum(const QNumber& v, int w) {
    return "(_ bv" + v.to_str() + " " + std::to_string(w) + ")";
}

// Adds five unsat and two sat members per width, starting at 8, so a smaller max_width gives an
// empty list. The lambdas run only after this function has returned, hence they capture w, c and d
// by value.
std::vector<Miter> miters(int max_width) {
    std::vector<Miter> m;
    // The fixed seed makes the files reproducible. Each width draws three numbers in a fixed order
    // (a, b, d), so the constants of a width do not depend on max_width; an extra draw would shift
    // those that follow.
    std::mt19937_64 rng(7);
    for (int w = 8; w <= max_width; ++w) {
        m.push_back({"mul_comm_" + std::to_string(w), w,
                     [](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                         return tm.make_not(
                             tm.make_equal(tm.make_bv_mul(x, y), tm.make_bv_mul(y, x)));
                     },
                     "(not (= (bvmul x y) (bvmul y x)))", "unsat"});
        // Unsat because distributivity also holds modulo 2^w, even where the sum or the products
        // overflow.
        m.push_back({"mul_distrib_" + std::to_string(w), w,
                     [](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const* z) {
                         return tm.make_not(tm.make_equal(
                             tm.make_bv_mul(x, tm.make_bv_add(y, z)),
                             tm.make_bv_add(tm.make_bv_mul(x, y), tm.make_bv_mul(x, z))));
                     },
                     "(not (= (bvmul x (bvadd y z)) (bvadd (bvmul x y) (bvmul x z))))", "unsat"});
        m.push_back({"divmod_" + std::to_string(w), w,
                     [w](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                         Term_ const* q = tm.make_bv_udiv(x, y);
                         Term_ const* r = tm.make_bv_urem(x, y);
                         Term_ const* ok =
                             tm.make_and(tm.make_equal(x, tm.make_bv_add(tm.make_bv_mul(q, y), r)),
                                         tm.make_bv_ult(r, y));
                         // The guard on y is needed for unsat. SMT-LIB defines x / 0 as all ones
                         // and x mod 0 as x, so with y = 0 the sum still gives x, but r < 0 is
                         // false and the negated identity would be satisfiable.
                         return tm.make_and(tm.make_not(tm.make_equal(y, tm.make_bv_number(0, w))),
                                            tm.make_not(ok));
                     },
                     "(and (not (= y " + bvnum(QNumber(0), w) +
                         ")) (not (and (= x (bvadd (bvmul (bvudiv x y) y) (bvurem x y))) "
                         "(bvult (bvurem x y) y))))",
                     "unsat"});
        // A shift-and-add multiplier against bvmul.
        std::string sum = bvnum(QNumber(0), w);
        // Nests one bvadd per bit of y, in the same order as the loop in the builder below, so the
        // text and the term have the same shape.
        for (int i = 0; i < w; ++i)
            sum = "(bvadd " + sum + " (bvand (bvshl x " + bvnum(QNumber(i), w) +
                  ") (bvneg ((_ zero_extend " + std::to_string(w - 1) + ") ((_ extract " +
                  std::to_string(i) + " " + std::to_string(i) + ") y)))))";
        m.push_back(
            {"shift_add_" + std::to_string(w), w,
             [w](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                 Term_ const* s = tm.make_bv_number(0, w);
                 for (int i = 0; i < w; ++i) {
                     // Spreads bit i of y over the word: the bit is widened to w bits, then
                     // negated. At w = 8 a set bit gives 1 and then 11111111, a clear bit stays 0.
                     Term_ const* mask =
                         tm.make_bv_neg(tm.make_bv_zero_extend(w - 1, tm.make_bv_extract(i, i, y)));
                     // Adds x shifted by i where the mask is all ones, and 0 elsewhere. For x = 3
                     // and y = 5, bits 0 and 2 contribute 3 + 12 = 15.
                     s = tm.make_bv_add(
                         s, tm.make_bv_and(tm.make_bv_lshl(x, tm.make_bv_number(i, w)), mask));
                 }
                 return tm.make_not(tm.make_equal(s, tm.make_bv_mul(x, y)));
             },
             "(not (= " + sum + " (bvmul x y)))", "unsat"});
        const std::string top = std::to_string(w - 1);
        m.push_back(
            {"signed_unsigned_div_" + std::to_string(w), w,
             [w](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                 // With both sign bits clear, signed and unsigned division agree. Without this, x
                 // = 248 and y = 2 at width 8 would give 124 unsigned but 252 (-4) signed. A zero
                 // divisor needs no guard, as SMT-LIB defines bvsdiv on two non-negative operands
                 // through bvudiv.
                 Term_ const* pos = tm.make_and(
                     tm.make_equal(tm.make_bv_extract(w - 1, w - 1, x), tm.make_bv_number(0, 1)),
                     tm.make_equal(tm.make_bv_extract(w - 1, w - 1, y), tm.make_bv_number(0, 1)));
                 Term_ const* same =
                     tm.make_and(tm.make_equal(tm.make_bv_udiv(x, y), tm.make_bv_sdiv(x, y)),
                                 tm.make_equal(tm.make_bv_urem(x, y), tm.make_bv_srem(x, y)));
                 return tm.make_and(pos, tm.make_not(same));
             },
             "(and (= ((_ extract " + top + " " + top + ") x) #b0) (= ((_ extract " + top + " " +
                 top +
                 ") y) #b0) (not (and (= (bvudiv x y) (bvsdiv x y)) (= (bvurem x y) "
                 "(bvsrem x y)))))",
             "unsat"});
        // Sat: a product of two odd factors above 1, and a quotient, equal to given constants.
        const unsigned long mask = (1UL << w) - 1;
        // Setting the two lowest bits makes each factor odd and at least 3. At w = 8, a is at most
        // 127 and b at most 63.
        const unsigned long a = ((rng() & (mask >> 1)) | 1) | 2,
                            b = ((rng() & (mask >> 2)) | 1) | 2;
        // Reduced modulo 2^w like bvmul, so x = a, y = b is a model even when the product
        // overflows: at w = 8, 127 * 63 = 8001 becomes 65.
        const QNumber c(static_cast<unsigned long>((a * b) & mask));
        m.push_back({"mul_const_" + std::to_string(w), w,
                     [w, c](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                         // The lower bounds rule out the trivial answers 1 * c and c * 1.
                         return tm.make_and(
                             tm.make_equal(tm.make_bv_mul(x, y), tm.make_bv_number(c, w)),
                             tm.make_and(tm.make_bv_ult(tm.make_bv_number(1, w), x),
                                         tm.make_bv_ult(tm.make_bv_number(1, w), y)));
                     },
                     "(and (= (bvmul x y) " + bvnum(c, w) + ") (bvult " + bvnum(QNumber(1), w) +
                         " x) (bvult " + bvnum(QNumber(1), w) + " y))",
                     "sat mul " + c.to_str()});
        // Bounded so that a model surely exists: d is at most 2^(w-3), so x = 3 * d fits in w bits
        // and y = 3 gives the quotient d. At w = 8 the largest case is 96 / 3 = 32.
        const QNumber d(static_cast<unsigned long>((rng() & (mask >> 3)) + 1));
        m.push_back(
            {"div_const_" + std::to_string(w), w,
             [w, d](TermManager& tm, Term_ const* x, Term_ const* y, Term_ const*) {
                 // Requiring y > 2 excludes the easy answer x = d, y = 1, and also y = 2.
                 return tm.make_and(tm.make_equal(tm.make_bv_udiv(x, y), tm.make_bv_number(d, w)),
                                    tm.make_bv_ult(tm.make_bv_number(2, w), y));
             },
             "(and (= (bvudiv x y) " + bvnum(d, w) + ") (bvult " + bvnum(QNumber(2), w) + " y))",
             "sat udiv " + d.to_str()});
    }
    return m;
}

// Writes five files per member: one CNF for each of the three modes, then one .smt2 and one
// .expect, which do not depend on the mode.
void write_miters(const std::string& dir, int max_width) {
    for (const Miter& m : miters(max_width)) {
        for (int mode = 0; mode <= 2; ++mode) {
            TermManager tm;
            Configuration conf;
            Term_ const* x = var(tm, "x", m.w);
            Term_ const* y = var(tm, "y", m.w);
            Term_ const* z = var(tm, "z", m.w);
            Term_ const* f = m.build(tm, x, y, z);
            bvtest::DimacsSink sink;
            auto bb = make_blaster(mode, &tm, &conf.theory.bv);
            const BvLit l = bb->bit_blast(f, &sink);
            sink.current_clause.assign(1, l);
            sink.add_clause();
            // Names the bits of x and y so that a model can be read back as words and tested
            // against the property in .expect. A word is skipped if the blaster holds no bits for
            // it. The properties do not mention z, so it stays unnamed.
            for (auto* v : {x, y}) {
                std::vector<BvLit> bits;
                if (bb->is_cached(v) && bb->get_bits(v, bits)) sink.name(v->to_shallow_str(), bits);
            }
            std::ofstream out(dir + "/" + m.name + ".m" + std::to_string(mode) + ".cnf");
            out << "c width " << m.w << "\n";
            sink.write(out);
        }
        std::ofstream s(dir + "/" + m.name + ".smt2");
        s << "(set-logic QF_BV)\n";
        // All three are declared for each member, even if its formula leaves z out.
        for (const char* v : {"x", "y", "z"})
            s << "(declare-fun " << v << " () (_ BitVec " << m.w << "))\n";
        s << "(assert " << m.smt << ")\n(check-sat)\n(exit)\n";
        std::ofstream e(dir + "/" + m.name + ".expect");
        e << m.expect << "\n";
    }
}

// The output word of op over x and y in one mode, on operand bits given by set_bits.
std::vector<BvLit> encode_over(const Op& op, int mode, TermManager& tm, Configuration& conf,
                               bv::ClauseSink& sink, const std::vector<BvLit>& xs,
                               const std::vector<BvLit>& ys,
                               std::vector<std::unique_ptr<bv::WordClausifierInterface>>& keep) {
    const int w = static_cast<int>(xs.size());
    Term_ const* x = var(tm, "x", w);
    Term_ const* y = var(tm, "y", w);
    Term_ const* t = (tm.*op.mk)(x, y);
    // Ownership goes to the caller's vector, so the blaster stays alive after this function
    // returns.
    keep.push_back(make_blaster(mode, &tm, &conf.theory.bv));
    bv::WordClausifierInterface& bb = *keep.back();
    // The operands must get their bits before t is encoded. This ties the three encodings to the
    // same input literals; with separate inputs their outputs could differ freely and the miter
    // would prove nothing.
    bb.set_bits(x, &sink, xs);
    bb.set_bits(y, &sink, ys);
    // A comparator becomes a word of one bit, so the caller can compare it like the other results.
    if (op.predicate) return {bb.bit_blast(t, &sink)};
    bb.notify_interface_term(t, &sink);
    std::vector<BvLit> out;
    bb.make_bits(t, out, &sink);
    return out;
}

// Leaves the operands unconstrained, so the encodings must also agree on special cases such as
// division by zero.
void write_equivalence(const std::string& dir, int w) {
    for (const Op& op : ops) {
        TermManager tm;
        Configuration conf;
        bvtest::DimacsSink sink;
        std::vector<BvLit> xs(w), ys(w);
        for (auto& l : xs) l = sink.new_atom();
        for (auto& l : ys) l = sink.new_atom();
        // Declared after tm, conf and sink, so the blasters are destroyed before the objects they
        // were given.
        std::vector<std::unique_ptr<bv::WordClausifierInterface>> keep;
        std::vector<std::vector<BvLit>> outs;
        for (int mode = 0; mode <= 2; ++mode)
            outs.push_back(encode_over(op, mode, tm, conf, sink, xs, ys, keep));
        // Some bit of some pair differs.
        std::vector<BvLit> differ;
        // Visits the pairs (0,1), (0,2) and (1,2). A word operator at width 8 thus gets 3 * 8 = 24
        // difference literals, a comparator 3. The outputs of the modes must have equal length, as
        // k runs over the first of the pair.
        for (std::size_t i = 0; i < outs.size(); ++i) {
            for (std::size_t j = i + 1; j < outs.size(); ++j) {
                for (std::size_t k = 0; k < outs[i].size(); ++k) {
                    const BvLit a = outs[i][k], b = outs[j][k], d = sink.new_atom();
                    // Encodes only d -> (a xor b): if a and b are equal, one of the two clauses
                    // forces d false. The other direction is not needed, because d otherwise
                    // occurs only positively, in the final clause.
                    sink.clause(-d, a, b);
                    sink.clause(-d, -a, -b);
                    differ.push_back(d);
                }
            }
        }
        // At least one d must hold, so a model is an operand pair on which two modes disagree.
        sink.current_clause = differ;
        sink.add_clause();
        std::ofstream out(dir + "/equiv_" + op.name + "_" + std::to_string(w) + ".cnf");
        sink.write(out);
    }
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    // Without arguments the table is printed.
    const std::string cmd = argc > 1 ? argv[1] : "table";
    if (cmd == "table") {
        tarn::table();
    } else if (cmd == "smt2" && argc > 2) {
        tarn::smt2(argv[2]);
    } else if (cmd == "miters" && argc > 2) {
        // The default of 14 covers widths 8 to 14; a limit below 8 writes no files.
        tarn::write_miters(argv[2], argc > 3 ? std::atoi(argv[3]) : 14);
    } else if (cmd == "equiv" && argc > 3) {
        tarn::write_equivalence(argv[2], std::atoi(argv[3]));
    } else {
        // Reached for an unknown command and also for a known one that lacks its operands.
        std::fprintf(stderr, "usage: %s table | smt2 DIR | miters DIR [MAX_WIDTH] | equiv DIR W\n",
                     argv[0]);
        return 2;
    }
    return 0;
}
