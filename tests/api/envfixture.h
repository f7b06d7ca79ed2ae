// Fixture of the context tests: the EUF vocabulary (sort U, a..e, f, g, p, q, Int constants),
// Boolean constants b0..b5, a configuration to adjust before `make`, and a captured log.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/environment.h"
#include "theories/euf/euf_terms.h"
#include "util/terminationtest.h"

namespace tarn {
namespace envtest {

// Fires on its k-th poll (counting from 1), and on none when k is 0.
class FiringTest : public TerminationTest {
  public:
    explicit FiringTest(unsigned k) : k(k) {}
    void operator()() const override {
        if (k != 0 && ++polls == k) throw terminated("timeout");
    }
    mutable unsigned polls = 0;

  private:
    unsigned k;
};

struct EnvFixture : ::testing::Test {
    euftest::Vocabulary v;
    TermManager& tm = v.tm;
    Configuration cfg;
    std::vector<Term_ const*> b;
    std::unique_ptr<Environment> env;
    std::ostringstream log;

    EnvFixture() {
        for (int i = 0; i < 6; ++i) {
            b.push_back(
                tm.make_constant(tm.make_symbol("b" + std::to_string(i), tm.get_bool_type())));
        }
    }

    // A context over the fixture's term manager with the configuration as it stands; the ENV
    // warnings go to `log`.
    Environment& make() {
        env = std::make_unique<Environment>(&cfg, &tm, false);
        env->get_logger().set_stream(log);
        env->get_logger().enable_section("ENV");
        env->get_logger().set_verbosity(1);
        return *env;
    }

    std::string stat(const std::string& key) const {
        for (const auto& kv : env->get_stats()) {
            if (kv.first == key) return kv.second;
        }
        return "missing";
    }

    Term_ const* lnot(Term_ const* t) { return tm.make_not(t); }
    Term_ const* land(Term_ const* x, Term_ const* y) { return tm.make_and(x, y); }
    Term_ const* lor(Term_ const* x, Term_ const* y) { return tm.make_or(x, y); }
    // A formula the CNF conversion refuses.
    Term_ const* quantified() {
        Term_ const* x = tm.make_fresh_variable(v.U);
        return tm.make_forall(x, v.p(x));
    }
};

}  // namespace envtest
}  // namespace tarn
