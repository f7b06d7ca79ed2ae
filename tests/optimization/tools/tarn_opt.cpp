// tarn_opt: the SMT-LIB v2 interpreter with objectives, for tests and comparisons only.
//
// "minimize" and "maximize" record an Int or Real objective; every check-sat answers as
// usual and then runs one linear-arithmetic search per recorded objective through the owner
// loop (inside a backtrack point, after which the context is checked again so that later
// queries see the assertions alone); "get-objectives" prints
//   (objectives
//    (f v)
//   )
// with v the optimum, "unsat", or the search's report when it did not end optimal.
//
// Own flags, read and removed before the driver sees the command line:
//   --opt-strategy N   0 linear, 1 binary (default), 2 adaptive
//   --opt-threshold Q  absolute threshold (a rational such as 1/1000000)
//   --opt-sat-steps N  at most N satisfiable steps per search (default: no limit)
//   --opt-verbose      the search's log lines
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "api/environment.h"
#include "frontend/smtlib2interface.h"
#include "frontend/tarnmain.h"
#include "optowner.h"

namespace tarn {
namespace {

struct OptFlags {
    int strategy = 1;
    QNumber threshold;
    std::uint64_t sat_steps = 0;
    bool verbose = false;
};

class OptInterface : public SmtLib2Interface {
  public:
    OptInterface(Configuration* config, CmdLine* cmdline, std::ostream* out, const OptFlags& f)
        : SmtLib2Interface(config, cmdline, out), flags(f) {}

    Environment* make_new_environment() override {
        config->model_generation = true;
        config->optimization.dpll.search_strategy = flags.strategy;
        config->optimization.dpll.abs_threshold = flags.threshold;
        config->optimization.dpll.verbose = flags.verbose;
        return SmtLib2Interface::make_new_environment();
    }

    void push_minimize(Term_ const* t, const opt::OptAttributes&) override {
        record(opt::Objective::MINIMIZE, t);
    }
    void push_maximize(Term_ const* t, const opt::OptAttributes&) override {
        record(opt::Objective::MAXIMIZE, t);
    }

    void check_sat() override {
        SmtLib2Interface::check_sat();
        reports.clear();
        if (error_pending() || objectives.empty() || last_result < 0) return;
        env->push_backtrack_point();
        try {
            for (const Recorded& o : objectives) {
                std::unique_ptr<opt::LaOptSearch> s = opttest::make_la_search(*env, o.goal, o.term);
                opttest::run_search(*env, *s, flags.sat_steps);
                const std::string f = env->to_smt2_string(o.term);
                switch (s->get_status()) {
                    case opt::OptSearch::STATUS_SAT_OPTIMAL:
                        reports.push_back(" (" + f + " " +
                                          s->value_to_str(opt::OptSearch::CODE_OPTIMUM) + ")");
                        break;
                    case opt::OptSearch::STATUS_UNSAT:
                        reports.push_back(" (" + f + " unsat)");
                        break;
                    default: {
                        std::string r = s->to_str();
                        if (!r.empty() && r.back() == '\n') r.pop_back();
                        reports.push_back(r);
                    }
                }
            }
            env->pop_backtrack_point();
            env->check();
        } catch (Exception& e) {
            reports.clear();
            set_error(e.what());
        }
    }

    void get_objectives() override {
        *out << "(objectives\n";
        for (const std::string& r : reports) *out << r << "\n";
        *out << ")" << std::endl;
    }

  private:
    struct Recorded {
        opt::Objective::Goal goal;
        Term_ const* term;
    };

    void record(opt::Objective::Goal goal, Term_ const* t) {
        init_env();
        if (error_pending() || !t) return;
        TermManager* tm = env->get_term_manager();
        Type const* sort = t->get_symbol()->get_output_type();
        if (sort != tm->get_int_type() && sort != tm->get_real_type()) {
            set_error("unsupported objective sort");
            return;
        }
        objectives.push_back({goal, t});
    }

    OptFlags flags;
    std::vector<Recorded> objectives;
    std::vector<std::string> reports;
};

std::uint64_t parse_count(const char* flag, const char* text) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (!*text || *end || text[0] == '-') {
        std::cerr << "tarn_opt: " << flag << " needs a count, not '" << text << "'\n";
        std::exit(1);
    }
    return n;
}

}  // namespace
}  // namespace tarn

int main(int argc, char** argv) {
    using namespace tarn;
    OptFlags flags;
    std::vector<const char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--opt-verbose") {
            flags.verbose = true;
        } else if (a == "--opt-strategy" && has_value) {
            flags.strategy = static_cast<int>(parse_count("--opt-strategy", argv[++i]));
        } else if (a == "--opt-sat-steps" && has_value) {
            flags.sat_steps = parse_count("--opt-sat-steps", argv[++i]);
        } else if (a == "--opt-threshold" && has_value) {
            try {
                flags.threshold = QNumber::from_str(argv[++i]);
            } catch (const Exception& e) {
                std::cerr << "tarn_opt: " << e.what() << "\n";
                return 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    const Smt2Factory factory = [&flags](Configuration* config, CmdLine* cmdline,
                                         std::ostream* out) {
        return std::unique_ptr<SmtLib2Interface>(new OptInterface(config, cmdline, out, flags));
    };
    return tarn_main(static_cast<int>(rest.size()), rest.data(), factory);
}
