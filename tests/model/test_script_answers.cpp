// Answers of whole SMT-LIB v2 scripts checked independently of the solver: after every sat
// answer the reported model makes every assertion on the stack (and every assumption) true,
// and after every unsat answer of check-sat with cores on, the core asserted alone in a fresh
// context is not satisfiable; every interpolant is implied by its A side, contradicts its B
// side and names only symbols of both. Runs over the end-to-end cases under regress/ and over the
// shared benchmark set's quick cases (skipped when the set is not beside the checkout).
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/environment.h"
#include "frontend/cmdline.h"
#include "frontend/smtlib2interface.h"
#include "model/modelcheck.h"
#include "util/hashmap.h"
#include "util/terminationtest.h"

namespace {

using namespace tarn;

// The interpreter with the assertion stack mirrored and every answer checked.
class CheckingInterface : public SmtLib2Interface {
  public:
    CheckingInterface(CmdLine* cmdline, std::ostream* out)
        : SmtLib2Interface(cmdline->get_config(), cmdline, out) {}

    std::vector<std::string> failures;
    int models_checked = 0;
    int interpolants_checked = 0;
    int cores_checked = 0;
    int cores_unknown = 0;
    std::uint64_t core_limit_ms = 10000;

    void push_backtrack_point(Environment* e) override {
        SmtLib2Interface::push_backtrack_point(e);
        frames.push_back(formulas.size());
    }
    void pop_backtrack_point(Environment* e) override {
        SmtLib2Interface::pop_backtrack_point(e);
        formulas.resize(frames.back());
        groups.resize(frames.back());
        frames.pop_back();
    }
    void assert_formula(Term_ const* f) override {
        SmtLib2Interface::assert_formula(f);
        if (!error_pending()) {
            formulas.push_back(f);
            groups.push_back(group);
        }
    }
    Term_ const* annotate_term(Term_ const* t, const Attributes& attrs) override {
        for (const auto& a : attrs) {
            if (a.first == ":interpolation-group") group = unquoted(a.second);
        }
        return SmtLib2Interface::annotate_term(t, attrs);
    }
    // A group name as a symbol: |g| is g.
    static std::string unquoted(const std::string& s) {
        return s.size() >= 2 && s.front() == '|' && s.back() == '|' ? s.substr(1, s.size() - 2)
                                                                    : s;
    }
    // An interpolant of the assertions of the named groups (A) and the others (B): A implies
    // it, it contradicts B, and it names only symbols of both.
    void get_interpolant(const Texts& names) override {
        SmtLib2Interface::get_interpolant(names);
        if (response_kind != RESP_TERM || !response_term) return;
        TermManager* mgr = env->get_term_manager();
        Term_ const* a = mgr->make_true();
        Term_ const* b = mgr->make_true();
        for (std::size_t i = 0; i < formulas.size(); ++i) {
            bool in_a = false;
            for (const char* n : names) in_a = in_a || groups[i] == unquoted(n);
            (in_a ? a : b) = mgr->make_and(in_a ? a : b, formulas[i]);
        }
        Term_ const* itp = response_term;
        const std::string text = itp->to_str();
        if (decide_alone(mgr->make_and(a, mgr->make_not(itp))) == 1) {
            failures.push_back("interpolant " + text + " does not follow from A");
        }
        if (decide_alone(mgr->make_and(itp, b)) == 1) {
            failures.push_back("interpolant " + text + " is consistent with B");
        }
        hsh::HashSet<Symbol const*> sa, sb, si;
        collect_symbols(a, sa);
        collect_symbols(b, sb);
        collect_symbols(itp, si);
        for (Symbol const* s : si) {
            if (sa.find(s) == sa.end() || sb.find(s) == sb.end()) {
                failures.push_back("interpolant " + text + " names " + s->get_name());
            }
        }
        ++interpolants_checked;
    }
    void reset_assertions() override {
        SmtLib2Interface::reset_assertions();
        if (!error_pending()) clear();
    }
    void cmd_reset() override {
        SmtLib2Interface::cmd_reset();
        clear();
        group.clear();
    }

    void check_sat() override {
        SmtLib2Interface::check_sat();
        if (response_kind != RESP_CHECK) return;
        if (last_result == 1) check_model({});
        if (last_result == 0 && env->get_config().unsat_core_generation == 1) check_core();
    }
    void check_sat_assumptions(const Terms& assumptions) override {
        SmtLib2Interface::check_sat_assumptions(assumptions);
        if (response_kind != RESP_CHECK || last_result != 1) return;
        Symbol const* not_sym = env->get_term_manager()->get_not_symbol();
        std::vector<TheoryLit> lits;
        for (Term_ const* t : assumptions) {
            bool negated = false;
            while (t->get_symbol() == not_sym) {
                t = t->get_child(0);
                negated = !negated;
            }
            lits.emplace_back(t, negated);
        }
        check_model(lits);
    }

  private:
    void clear() {
        formulas.clear();
        groups.clear();
        frames.assign(1, 0);
    }

    void check_model(const std::vector<TheoryLit>& lits) {
        if (!env->get_config().model_generation) return;
        modelcheck::Result r = modelcheck::check_env_model(*env, formulas, lits);
        ++models_checked;
        if (!r.ok) failures.push_back("model: " + r.message);
        check_listed(lits);
    }

    // The listing (get-model) names every constant and function the assertions and the
    // assumptions use: a value query alone answering for one is not enough. The system's own
    // symbols (reserved names, a leading full stop, from encodings of the input) are never
    // listed.
    void check_listed(const std::vector<TheoryLit>& lits) {
        TermManager* mgr = env->get_term_manager();
        hsh::HashSet<Symbol const*> listed;
        for (auto it = env->model_begin(), end = env->model_end(); it != end; ++it) {
            listed.insert(it->first->get_symbol());
        }
        std::vector<Term_ const*> todo(formulas.begin(), formulas.end());
        for (TheoryLit l : lits) todo.push_back(l.atom());
        hsh::HashSet<Term_ const*> seen;
        while (!todo.empty()) {
            Term_ const* t = todo.back();
            todo.pop_back();
            if (!seen.insert(t).second) continue;
            Symbol const* s = t->get_symbol();
            if (mgr->is_quantifier(s)) continue;
            const bool own = s->get_name()[0] == '.';
            if ((mgr->is_constant(s) || mgr->is_uninterpreted_function(s)) &&
                (listed.find(s) == listed.end()) != own) {
                failures.push_back("model: " + t->to_str() +
                                   (own ? " is listed" : " is not listed"));
                return;
            }
            for (Term_ const* c : *t) todo.push_back(c);
        }
    }

    // 0 unsatisfiable, 1 satisfiable, -1 unknown, in a fresh context without interpolation.
    int decide_alone(Term_ const* f) {
        Configuration cfg = env->get_config();
        cfg.interpolation = false;
        // The interval FP solver is no oracle for its own interpolants: the eager one decides.
        if (cfg.theory.fp.mode == 2) cfg.theory.fp.mode = 1;
        cfg.proof_generation = false;
        cfg.unsat_core_generation = 0;
        Environment alone(&cfg, env->get_term_manager(), false);
        alone.assert_formula(f);
        TimeMemLimitTest limit(core_limit_ms, 0);
        alone.set_termination_test(&limit);
        try {
            return alone.check();
        } catch (const TerminationTest::terminated&) {
            return -1;
        }
    }
    void collect_symbols(Term_ const* f, hsh::HashSet<Symbol const*>& out) {
        TermManager* mgr = env->get_term_manager();
        std::vector<Term_ const*> todo{f};
        hsh::HashSet<Term_ const*> seen;
        while (!todo.empty()) {
            Term_ const* t = todo.back();
            todo.pop_back();
            if (!seen.insert(t).second) continue;
            Symbol const* s = t->get_symbol();
            if (mgr->is_constant(s) || mgr->is_uninterpreted_function(s)) out.insert(s);
            for (Term_ const* c : *t) todo.push_back(c);
        }
    }

    void check_core() {
        std::vector<Term_ const*> core(env->unsat_core_begin(), env->unsat_core_end());
        Environment alone(&env->get_config(), env->get_term_manager(), false);
        for (Term_ const* f : core) alone.assert_formula(f);
        // The core alone may be as hard as the script (non-linear refinement need not end):
        // it gets the script's time limit, and a case without one a limit of its own.
        TimeMemLimitTest limit(core_limit_ms, 0);
        alone.set_termination_test(&limit);
        int result;
        try {
            result = alone.check();
        } catch (const TerminationTest::terminated&) {
            result = -1;
        }
        ++cores_checked;
        if (result == -1) ++cores_unknown;
        if (result == 1) {
            failures.push_back("core of " + std::to_string(core.size()) +
                               " formulas is satisfiable alone");
        }
    }

    std::vector<Term_ const*> formulas;
    std::vector<std::string> groups;  // the interpolation group current at each assertion
    std::string group;
    std::vector<size_t> frames = {0};
};

struct Tally {
    int models = 0, cores = 0, cores_unknown = 0, interpolants = 0;
};

// Runs the script once with models and once with cores; failures go to the test.
void check_script(const std::string& path, Tally& tally, std::uint64_t timeout_ms) {
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    // The options of the case's .args file, as the end-to-end run passes them.
    std::vector<std::string> words{"tarnsol"};
    std::ifstream args_file(path.substr(0, path.find_last_of('.')) + ".args");
    for (std::string w; args_file >> w;) words.push_back(w);
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    for (const char* option : {":produce-models", ":produce-unsat-cores"}) {
        CmdLine cmdline;
        try {
            cmdline.parse(static_cast<int>(args.size()), args.data());
        } catch (const CmdLine::error&) {
            return;  // a refused command line: the case runs nothing
        }
        std::ostringstream out;
        std::istringstream script("(set-option " + std::string(option) + " true)\n" + text.str());
        CheckingInterface interp(&cmdline, &out);
        if (cmdline.get_timeout() != 0) interp.core_limit_ms = cmdline.get_timeout();
        // A case's own limits (its .args) hold, as in the end-to-end run: a check that
        // may refine without end, or a term too large to build, stops there with unknown.
        const std::uint64_t limit = cmdline.get_timeout() != 0 ? cmdline.get_timeout() : timeout_ms;
        interp.solve(script, false, limit, cmdline.get_mem_limit_mb());
        for (const std::string& f : interp.failures) ADD_FAILURE() << path << ": " << f;
        tally.models += interp.models_checked;
        tally.cores += interp.cores_checked;
        tally.cores_unknown += interp.cores_unknown;
        tally.interpolants += interp.interpolants_checked;
    }
}

std::vector<std::string> files_under(const std::string& dir, const std::string& ext) {
    std::vector<std::string> out;
    std::string cmd = "find '" + dir + "' -name '*" + ext + "' | sort";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    while (fgets(buf, sizeof buf, p) != nullptr) {
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        out.push_back(s);
    }
    pclose(p);
    return out;
}

TEST(ScriptAnswers, RegressCases) {
    Tally tally;
    for (const std::string& f :
         files_under(std::string(TARN_TEST_DATA_DIR) + "/regress", ".smt2")) {
        check_script(f, tally, 0);
    }
    // The cases hold sat and unsat answers: a checker that checks nothing is a fault too.
    EXPECT_GT(tally.models, 0);
    EXPECT_GT(tally.cores, 0);
    EXPECT_GT(tally.interpolants, 0);
}

// The shared benchmark set, found beside the checkout or one level further up.
std::string shared_bench_dir() {
    std::string d = TARN_TEST_DATA_DIR;
    for (int i = 0; i < 4; ++i) {
        d = d.substr(0, d.find_last_of('/'));
        std::string cand = d + "/shared/bench/smt";
        if (std::ifstream(cand + "/index.tsv")) return cand;
    }
    return "";
}

// Cases of one logic that a peer answered right within `seconds` (peers.tsv).
std::vector<std::string> quick_cases(const std::string& dir, const std::string& logic,
                                     double seconds) {
    std::vector<std::string> out;
    std::ifstream index(dir + "/index.tsv"), peers(dir + "/peers.tsv");
    hsh::HashMap<std::string, bool> of_logic;
    std::string line;
    while (std::getline(index, line)) {
        std::istringstream l(line);
        std::string path, lg;
        if (std::getline(l, path, '\t') && std::getline(l, lg, '\t') && lg == logic) {
            of_logic[path] = true;
        }
    }
    while (std::getline(peers, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream l(line);
        std::string path, verdict, secs;
        if (!std::getline(l, path, '\t') || of_logic.find(path) == of_logic.end()) continue;
        if (std::getline(l, verdict, '\t') && std::getline(l, secs, '\t') && verdict == "right" &&
            std::stod(secs) <= seconds) {
            out.push_back(dir + "/" + path);
        }
    }
    return out;
}

class BenchmarkAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(BenchmarkAnswers, QuickCases) {
    const std::string dir = shared_bench_dir();
    if (dir.empty()) {
        GTEST_SKIP() << "no shared benchmark set: no shared/bench/smt/index.tsv in the four "
                        "folders above "
                     << TARN_TEST_DATA_DIR;
    }
    const std::string logic = GetParam();
    // Floating-point peers start slowly (their recorded times begin near half a second);
    // non-linear checks may refine without end, so theirs stop sooner.
    const bool fp = logic.find("FP") != std::string::npos;
    const bool nonlinear = logic.find("N") != std::string::npos;
    Tally tally;
    for (const std::string& f : quick_cases(dir, logic, fp ? 2.0 : 0.3)) {
        check_script(f, tally, nonlinear ? 500 : 2000);
    }
    RecordProperty("models", tally.models);
    RecordProperty("cores", tally.cores);
    RecordProperty("cores_unknown", tally.cores_unknown);
}

INSTANTIATE_TEST_SUITE_P(Logics, BenchmarkAnswers,
                         ::testing::Values("QF_UF", "QF_LRA", "QF_LIA", "QF_IDL", "QF_RDL",
                                           "QF_UFLRA", "QF_UFLIA", "QF_UFIDL", "QF_AX", "QF_ALIA",
                                           "QF_AUFLIA", "QF_LIRA", "QF_BV", "QF_ABV", "QF_UFBV",
                                           "QF_AUFBV", "QF_FP", "QF_BVFP", "QF_ABVFP", "QF_UFFP",
                                           "QF_NRA", "QF_NIA", "QF_UFNRA", "QF_UFNIA"));

}  // namespace
