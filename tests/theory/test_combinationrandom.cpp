// Random scripts of uninterpreted functions over real arithmetic, with push and pop, through a
// solving context under every generating policy, against answers stored from an independent
// solver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/environment.h"
#include "config/configuration.h"
#include "randomuflra.h"

namespace tarn {
namespace {

// Seeds 1 to 150, three checks each, in order: 1 satisfiable, 0 unsatisfiable.
const char* const ANSWERS =
    "1111111111100001111111111101111111001110001111001111110001000001011111001111001001101110"
    "0011111111111111011010011011110011111011111000011100011110011000010010011111100010011110"
    "0110100111111110100101111111000111111111111000111100100000100100100110100101100000000100"
    "1111111111110001001001111111111001011111111110001111001110000001111111110001001111111001"
    "1111100011111110011111111100010011111110000011111000010000011011111011111100011100011100"
    "0110000111";

// Replays the same 150 scripts under each of the three policies. The policy may change how the
// solver gets to an answer but not the answer, so one table serves all of them.
TEST(CombinationRandom, ScriptsAgreeWithStoredAnswers) {
    const std::string answers = ANSWERS;
    // 150 seeds times 3 checks. The size is tested first because the loop indexes the string
    // without a bound check.
    ASSERT_EQ(450u, answers.size());
    for (int policy : {0, 1, 2}) {
        // Runs over all seeds of one policy: check c (from 0) of seed s is at 3 * (s - 1) + c, so
        // seed 2 starts at 3.
        std::size_t k = 0;
        for (unsigned seed = 1; seed <= 150; ++seed) {
            TermManager tm;
            RandomUflra gen(tm, seed);
            const std::vector<RandomUflra::Step> script = gen.script(3);
            Configuration cfg;
            cfg.theory.interface_eq_policy = policy;
            // Declared after the term manager and the configuration it points to, so it is
            // destroyed before them.
            Environment env(&cfg, &tm, false);
            for (const RandomUflra::Step& s : script) {
                switch (s.op) {
                    case RandomUflra::ASSERT:
                        env.assert_formula(s.clause);
                        break;
                    case RandomUflra::PUSH:
                        env.push_backtrack_point();
                        break;
                    case RandomUflra::POP:
                        env.pop_backtrack_point();
                        break;
                    case RandomUflra::CHECK:
                        // The digit minus '0' gives the 0 or 1 that check() returns. A mismatch
                        // ends the whole test.
                        ASSERT_EQ(answers[k] - '0', env.check())
                            << "policy " << policy << " seed " << seed << " check " << k;
                        ++k;
                        break;
                }
            }
        }
        // Fails if the scripts held fewer checks than there are stored answers.
        EXPECT_EQ(answers.size(), k);
    }
}

}  // namespace
}  // namespace tarn
