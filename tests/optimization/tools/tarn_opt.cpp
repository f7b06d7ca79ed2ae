// tarn_opt: the SMT-LIB v2 interpreter with objectives, for tests and comparisons only.
//
// "minimize" and "maximize" record an Int, Real, bit-vector (unsigned, or signed with
// ":signed") or floating-point objective; every check-sat answers as usual and then runs one
// search of the objective's kind per recorded objective through the owner loop (inside a backtrack
// point, after which the context is checked again so that later queries see the assertions alone);
// "get-objectives" prints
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
//   --opt-phase-hook   hand bit-vector and floating-point searches to their theory solver,
//                      which steers the objective's bits toward the best value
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
    bool phase_hook = false;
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

    void push_minimize(Term_ const* t, const opt::OptAttributes& a) override {
        record(opt::Objective::MINIMIZE, t, a.get_signed());
    }
    void push_maximize(Term_ const* t, const opt::OptAttributes& a) override {
        record(opt::Objective::MAXIMIZE, t, a.get_signed());
    }

    void check_sat() override {
        SmtLib2Interface::check_sat();
        reports.clear();
        if (error_pending() || objectives.empty() || last_result < 0) return;
        env->push_backtrack_point();
        try {
            for (const Recorded& o : objectives) {
                std::unique_ptr<opt::OptSearch> s = make_search(o);
                opttest::run_search(*env, *s, flags.sat_steps, flags.phase_hook);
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
    enum class Kind { LA, BV, FP };
    struct Recorded {
        opt::Objective::Goal goal;
        Term_ const* term;
        Kind kind;
        bool is_signed;
    };

    void record(opt::Objective::Goal goal, Term_ const* t, bool is_signed) {
        init_env();
        if (error_pending() || !t) return;
        TermManager* tm = env->get_term_manager();
        Type const* sort = t->get_symbol()->get_output_type();
        Kind kind;
        if (sort == tm->get_int_type() || sort == tm->get_real_type()) {
            kind = Kind::LA;
        } else if (tm->is_bv_type(sort)) {
            kind = Kind::BV;
        } else if (tm->is_fp_type(sort)) {
            kind = Kind::FP;
        } else {
            set_error("unsupported objective sort");
            return;
        }
        objectives.push_back({goal, t, kind, is_signed});
    }

    std::unique_ptr<opt::OptSearch> make_search(const Recorded& o) {
        switch (o.kind) {
            case Kind::BV:
                return opttest::make_bv_search(*env, o.goal, o.term, o.is_signed);
            case Kind::FP:
                return opttest::make_fp_search(*env, o.goal, o.term);
            case Kind::LA:
                break;
        }
        return opttest::make_la_search(*env, o.goal, o.term);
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
        } else if (a == "--opt-phase-hook") {
            flags.phase_hook = true;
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
