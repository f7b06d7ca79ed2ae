// The FP/BV sharing hook with recording listeners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terms/termmanager.h"
#include "theories/fp/fpbvcombination.h"
#include "util/logger.h"

namespace tarn {
namespace {

using bv::BvLit;

// Records its calls as "tell X", "retract X", "bits X"; hands out bits derived from the
// term's id.
struct RecordingListener : FpBvCombListener {
    // Keeps a reference to the log, so two listeners given the same vector record their calls in
    // one common order.
    explicit RecordingListener(std::vector<std::string>& log, const char* side)
        : log(log), side(side) {}
    void set_fp_bv_combination(FpBvCombination*) override {}
    void fp_bv_comb_notify_tell(Term_ const* t) override { note("tell", t); }
    void fp_bv_comb_notify_retract(Term_ const* t) override { note("retract", t); }
    void fp_bv_comb_get_bits(Term_ const* t, std::vector<BvLit>& out) override {
        note("bits", t);
        // Ids scaled by ten keep the literals of different terms apart: id 3 gives {30, -31}. The
        // mixed signs make a lost negation visible.
        const BvLit b = static_cast<BvLit>(10 * t->get_id());
        out = {b, -(b + 1)};
    }
    void note(const char* what, Term_ const* t) {
        log.push_back(std::string(side) + " " + what + " " + t->to_shallow_str());
    }
    std::vector<std::string>& log;
    const char* side;
};

// Sets up a hook with a recording listener on each side and a logger writing to text. hook is the
// last member, so it is constructed after the objects it points to and destroyed before them.
struct HookFixture : ::testing::Test {
    HookFixture() : hook(&tm, nullptr, &logger) {
        hook.set_fp_listener(&fp);
        hook.set_bv_listener(&bv);
        // Section, verbosity and stream are all set so that the messages of the hook can be
        // searched for in text.
        logger.enable_section("FPBV");
        logger.set_verbosity(4);
        logger.set_stream(text);
    }
    Term_ const* var(const std::string& name, Type const* ty) {
        return tm.make_constant(tm.make_symbol(name, ty));
    }
    TermManager tm;
    std::ostringstream text;
    Logger logger;
    std::vector<std::string> log;
    // Both listeners write to log, which has to be declared before them.
    RecordingListener fp{log, "fp"}, bv{log, "bv"};
    FpBvDpllCombination hook;
};

// a is told before the push and must survive the pop; x and b are told after it and must go, b
// first as the newer one.
TEST_F(HookFixture, PopRetractsNewerTermsNewestFirst) {
    Term_ const* a = var("a", tm.get_bv_type(8));
    Term_ const* x = var("x", tm.get_fp_type(8, 24));
    Term_ const* b = var("b", tm.get_bv_type(3));
    hook.tell_term(a);
    hook.push_backtrack_point();
    hook.tell_term(x);
    hook.tell_term(b);
    // The hook asks for the bits of a term right after telling its owner, before the next term is
    // handled.
    const std::vector<std::string> told = {"bv tell a", "bv bits a", "fp tell x",
                                           "fp bits x", "bv tell b", "bv bits b"};
    EXPECT_EQ(told, log);
    std::vector<BvLit> out;
    hook.get_bits(x, out);
    EXPECT_EQ(2u, out.size());
    // Drops the tell and bits records so that the next comparison sees just what the pop causes.
    log.clear();
    hook.pop_backtrack_point();
    const std::vector<std::string> retracted = {"bv retract b", "fp retract x"};
    EXPECT_EQ(retracted, log);
    // out still holds the two literals from the call above, so an empty result shows that the bits
    // of x are forgotten and that out is cleared.
    hook.get_bits(x, out);
    EXPECT_TRUE(out.empty());
    // a lies below the marker, so its bits are still there.
    hook.get_bits(a, out);
    const BvLit ba = static_cast<BvLit>(10 * a->get_id());
    EXPECT_EQ((std::vector<BvLit>{ba, -(ba + 1)}), out);
    EXPECT_NE(std::string::npos,
              text.str().find("FPBV comb - telling fp<->bv interface term: a\n"));
    EXPECT_NE(std::string::npos,
              text.str().find("FPBV comb - retracting fp<->bv interface term: x\n"));
}

// Boolean and real terms belong to neither listener. Telling them must notify nobody, and the pop
// must cope with their trail entries.
TEST_F(HookFixture, TermOfNeitherSortOnlyGoesOnTheTrail) {
    Term_ const* p = var("p", tm.get_bool_type());
    Term_ const* r = var("r", tm.get_real_type());
    hook.push_backtrack_point();
    hook.tell_term(p);
    hook.tell_term(r);
    hook.pop_backtrack_point();
    EXPECT_TRUE(log.empty());
    // Terms of an owned sort whose listener is not set are trail only as well.
    FpBvDpllCombination bare(&tm, nullptr, nullptr);
    // bare has no listener on either side, so a bit-vector term has an owner by sort but nobody to
    // notify.
    bare.push_backtrack_point();
    bare.tell_term(var("c", tm.get_bv_type(4)));
    bare.pop_backtrack_point();
    EXPECT_TRUE(log.empty());
}

TEST_F(HookFixture, GetBitsGivesACopy) {
    Term_ const* a = var("a", tm.get_bv_type(8));
    hook.tell_term(a);
    std::vector<BvLit> first;
    hook.get_bits(a, first);
    // Taken before first is changed, so it keeps what the hook handed out.
    std::vector<BvLit> expected = first;
    first[0] = 12345;
    first.push_back(7);
    // Longer than the stored bits and with other contents, so the final comparison also shows that
    // get_bits replaces the vector and does not append to it.
    std::vector<BvLit> second = {1, 2, 3, 4, 5};
    hook.get_bits(a, second);
    EXPECT_EQ(expected, second);
}

TEST_F(HookFixture, UnsupportedTellRaisesBeforeAnyEffect) {
    Term_ const* a = var("a", tm.get_bv_type(8));
    hook.set_supported(false);
    try {
        hook.tell_term(a);
        // Reached only if tell_term returns normally, which makes a missing exception a failure.
        FAIL() << "no error";
    } catch (const FpBvCombination::error& e) {
        EXPECT_STREQ("FP<->BV combination unsupported by the current configuration", e.what());
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(text.str().empty());
    // Starts non-empty so that the check below shows get_bits clearing it for a term that was
    // refused.
    std::vector<BvLit> out = {5};
    hook.get_bits(a, out);
    EXPECT_TRUE(out.empty());
    // Nothing was pushed: a pop after a push finds only its own marker.
    hook.set_supported(true);
    hook.push_backtrack_point();
    hook.pop_backtrack_point();
    EXPECT_TRUE(log.empty());
}

// Covers a query for a term not told, a retract without a tell, a double tell and a pop without a
// push.
TEST_F(HookFixture, OutOfProtocolCallsAreHarmless) {
    Term_ const* a = var("a", tm.get_bv_type(8));
    Term_ const* b = var("b", tm.get_bv_type(8));
    std::vector<BvLit> out = {1, 2};
    hook.get_bits(a, out);  // never told
    EXPECT_TRUE(out.empty());
    hook.retract_term(b);  // no entry: only the owner hears of it
    EXPECT_EQ((std::vector<std::string>{"bv retract b"}), log);
    // Told twice between one push and pop: both trail entries notify the owner.
    log.clear();
    hook.push_backtrack_point();
    hook.tell_term(a);
    // The second tell is handled in full: it notifies the owner and fetches the bits again, and
    // leaves a second trail entry.
    hook.tell_term(a);
    hook.pop_backtrack_point();
    EXPECT_EQ((std::vector<std::string>{"bv tell a", "bv bits a", "bv tell a", "bv bits a",
                                        "bv retract a", "bv retract a"}),
              log);
    // A pop without a push empties the trail (and asserts in debug builds).
    log.clear();
    hook.tell_term(b);
    // Removes the records of the tell, so the comparison below contains just the retract made by
    // the pop.
    log.clear();
    // In a debug build the statement runs in a child process, so neither log nor the trail changes
    // here. With NDEBUG it runs in this process, which is why its effects are checked under that
    // macro alone.
    EXPECT_DEBUG_DEATH(hook.pop_backtrack_point(), "");
#ifdef NDEBUG
    EXPECT_EQ((std::vector<std::string>{"bv retract b"}), log);
    log.clear();
    // The trail is empty by now, so another pop must retract nothing.
    hook.pop_backtrack_point();
    EXPECT_TRUE(log.empty());
#endif
}

}  // namespace
}  // namespace tarn
