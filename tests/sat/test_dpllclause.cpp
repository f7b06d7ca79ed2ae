// Clause blocks and clause addition of the SAT engine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "satfixture.h"

namespace tarn {
namespace {

using namespace sattest;
using dpll::Clause;

TEST(DpllClause, BlockLayoutFlagsAndPrintForm) {
    Clause* c = dpll::Clause_new(false, 7, std::vector<Lit>{4, 7}, true, true);
    EXPECT_EQ(2u, c->size());
    EXPECT_EQ(7, c->id());
    EXPECT_TRUE(c->learnt() && c->theory() && !c->ext());
    EXPECT_EQ(0.0f, c->activity());
    std::ostringstream out;
    out << *c;
    EXPECT_EQ("C7LT(2 ~3 S:A L:-1 lrnt:1)", out.str());
    c->set_lbd(300);
    EXPECT_EQ(255u, c->lbd());
    EXPECT_EQ(2u, c->size());

    // A problem clause with preprocessor words: signature over its variables, label -1.
    Clause* d =
        dpll::Clause_new(true, -1, std::vector<Lit>{mk_lit(1), mk_lit(33, true)}, false, false);
    EXPECT_EQ(-1, d->id());
    EXPECT_EQ(2u, d->signature());  // variables 1 and 33 share bit 1
    EXPECT_EQ(-1, d->label_var());
    d->set_pre_state(3);
    out.str("");
    out << *d;
    EXPECT_EQ("C-1(1 ~33 S:L L:-1 lrnt:0)", out.str());

    c->retain();
    EXPECT_EQ(2u, c->refs());
    EXPECT_FALSE(c->release());
    EXPECT_TRUE(c->release());
    EXPECT_TRUE(d->release());
}

TEST(DpllClause, OversizedClauseIsRefused) {
    Lit dummy = 0;
    try {
        dpll::Clause_new(false, 0, &dummy, Clause::MAX_SIZE + 1, false, false);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ("max clause size exceeded (size: 16777216, max: 16777215)", e.get_msg());
    }
}

TEST(DpllClause, AdditionAtTheRoot) {
    Configuration conf;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 4);
    const Lit a = mk_lit(0), b = mk_lit(1), c = mk_lit(2);

    std::vector<Lit> taut = {a, dpll::neg(a)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(taut, false, false));
    EXPECT_TRUE(s.get_clauses().empty());

    std::vector<Lit> dup = {a, b, a};
    Clause* bin = s.add_clause_inplace(dup, false, false);
    ASSERT_NE(nullptr, bin);
    EXPECT_EQ(2u, bin->size());
    ASSERT_EQ(1u, s.get_clauses().size());

    // A unit is assigned without a clause object; a clause it satisfies is not stored.
    std::vector<Lit> unit = {c};
    EXPECT_EQ(nullptr, s.add_clause_inplace(unit, false, false));
    EXPECT_EQ(l_True, s.value(2));
    EXPECT_EQ(nullptr, s.get_reason(2));
    std::vector<Lit> sat_by_unit = {b, c};
    EXPECT_EQ(nullptr, s.add_clause_inplace(sat_by_unit, false, false));
    EXPECT_EQ(1u, s.get_clauses().size());

    // Propagating ~a through (a b) assigns b with the clause as reason, order untouched.
    std::vector<Lit> not_a = {dpll::neg(a)};
    s.add_clause_inplace(not_a, false, false);
    EXPECT_EQ(l_True, s.value(1));
    EXPECT_EQ(bin, s.get_reason(1));
    EXPECT_EQ(a, (*bin)[0]);

    // The opposite unit makes the set unsatisfiable; later additions fail at once.
    std::vector<Lit> not_c = {dpll::neg(c)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(not_c, false, false));
    EXPECT_EQ(0, s.get_unsat_depth());
    std::vector<Lit> more = {mk_lit(3)};
    EXPECT_EQ(nullptr, s.add_clause_inplace(more, false, false));
    EXPECT_FALSE(s.solve());
}

TEST(DpllClause, UnitsAreKeptWhenSatisfiedClausesStay) {
    Configuration conf;
    conf.dpll.remove_satisfied_clauses = false;
    DpllSolver s(&conf.dpll, nullptr);
    new_vars(s, 2);
    std::vector<Lit> unit = {mk_lit(0)};
    ASSERT_NE(nullptr, s.add_clause_inplace(unit, true, false));
    EXPECT_EQ(1u, s.get_clauses().size());
    EXPECT_TRUE(s.get_clauses()[0]->theory());
    EXPECT_EQ(l_True, s.value(0));
}

// Blocks of every size class and one with a chunk of its own: references name them, freed
// blocks are reused, and an engine's whole life (learning, reduction, frames, preprocessing)
// gives every block back.
TEST(DpllClause, ArenaReferencesReuseAndNoLeaks) {
    namespace arena = dpll::clause_arena;
    const std::size_t before = arena::live_blocks();
    std::vector<Clause*> made;
    for (std::uint32_t n : {0u, 1u, 2u, 3u, 60u, 61u, 100u, 5000u, 70000u, 300000u}) {
        std::vector<Lit> lits;
        for (std::uint32_t k = 0; k < n; ++k) lits.push_back(mk_lit(static_cast<int>(k)));
        Clause* c = dpll::Clause_new(n % 2 == 1, 7, lits, false, false);
        ASSERT_EQ(c, arena::deref(arena::ref_of(c))) << n;
        ASSERT_EQ(n, c->size());
        if (n) {
            ASSERT_EQ(mk_lit(static_cast<int>(n - 1)), (*c)[n - 1]);
        }
        made.push_back(c);
    }
    EXPECT_EQ(before + made.size(), arena::live_blocks());
    Clause* three = made[3];
    three->release();
    Clause* again = dpll::Clause_new(true, 1, std::vector<Lit>{2, 4, 6}, false, false);
    EXPECT_EQ(three, again);
    made[3] = again;
    for (Clause* c : made) c->release();
    EXPECT_EQ(before, arena::live_blocks());

    for (int mode = 0; mode <= 2; ++mode) {
        Configuration conf;
        conf.dpll.preprocessor.mode = mode;
        {
            DpllSolver s(&conf.dpll, nullptr);
            new_vars(s, 40);
            add_all(s, random_ksat(40, 150, 3, 5));
            s.solve();
            s.push_backtrack_point();
            add_all(s, random_ksat(40, 60, 3, 6));
            s.solve();
            s.remove_learnt_clauses();
            s.solve(std::vector<Lit>{mk_lit(3), mk_lit(7, true)});
            s.pop_backtrack_point();
            s.solve();
            add_all(s, pigeonhole(6, 5));
            s.solve();
        }
        EXPECT_EQ(before, arena::live_blocks()) << mode;
    }
}


// Address space of the process in bytes (0 when unknown).
std::size_t address_space_used() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 7, "VmSize:") == 0) return std::stoul(line.substr(7)) * 1024;
    }
    return 0;
}

// Under an address-space limit the arena takes address space as it fills: 64 MB of clauses
// and a 160 MB heap block fit under 256 MB left, and every block stays named by its reference
// while the range grows.
TEST(DpllClause, ArenaGrowsWithUseUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#else
    namespace arena = dpll::clause_arena;
    const std::size_t used = address_space_used();
    if (used == 0) GTEST_SKIP() << "no address-space figure on this platform";
    const pid_t pid = fork();
    ASSERT_NE(-1, pid);
    if (pid == 0) {
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = used + (std::size_t(256) << 20);
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
        std::vector<Clause*> made;
        std::vector<Lit> lits(16000);
        try {
            for (int k = 0; k < 1000; ++k) {
                lits.front() = mk_lit(k);
                lits.back() = mk_lit(k, true);
                made.push_back(dpll::Clause_new(false, k, lits, false, false));
            }
        } catch (const std::bad_alloc&) {
            _exit(3);
        }
        for (std::size_t k = 0; k < made.size(); ++k) {
            Clause* c = made[k];
            const int v = static_cast<int>(k);
            if (arena::deref(arena::ref_of(c)) != c || c->id() != v || (*c)[0] != mk_lit(v) ||
                (*c)[15999] != mk_lit(v, true)) {
                _exit(4);
            }
        }
        void* heap = std::malloc(std::size_t(160) << 20);
        if (!heap) _exit(5);
        std::free(heap);
        for (Clause* c : made) c->release();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    // 3: the arena could not take its blocks; 4: a block lost its contents; 5: the heap found
    // no room.
    EXPECT_EQ(0, WEXITSTATUS(status));
#endif
}

}  // namespace
}  // namespace tarn
