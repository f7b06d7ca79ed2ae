// Environment: data, assembly of the engine from the configuration, teardown, the termination
// test, declarations of sorts and symbols, and the clause sink lent to the CNF converter.
//
// Every engine is built by `init` from the context's own configuration, which never changes
// after construction, so every rebuild assembles the same kinds of components. Components that
// the system does not have yet are left null as if their options were off. With an external SAT
// engine set, the SAT engine is a hook that hands the Boolean search to it.
#include "api/environment.h"
#include "api/nestedenvironment.h"

#include <cassert>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <utility>

#include "interpolation/classifier.h"
#include "interpolation/classifierdpllclausesink.h"
#include "preprocessing/cnfgenerator.h"
#include "preprocessing/constraintencoder.h"
#include "preprocessing/dpllclausesink.h"
#include "preprocessing/freecoder.h"
#include "preprocessing/nnfgenerator.h"
#include "preprocessing/normalizer.h"
#include "preprocessing/polaritychecker.h"
#include "preprocessing/toplevelpropagator.h"
#include "rewriting/stdtermsimplifier.h"
#include "sat/dpllproof.h"
#include "sat/dpllsolver.h"
#include "sat/externaldpllenginehook.h"
#include "terms/rewritestack.h"
#include "terms/termmanager.h"
#include "theory/theorymanager.h"
#include "theory/unsatcore.h"
#include "util/terminationtest.h"

namespace tarn {

// ---------------------------------------------------------------- ClassifierSink

Environment::ClassifierSink::ClassifierSink(TermManager* manager, itp::AtomClassifier* classifier,
                                            UnsatCoreStore* core_store, DpllClauseSink* sink)
    : sink(sink), core_store(core_store) {
    if (classifier) classifier_sink = new itp::AtomClassifierSink(manager, classifier, sink);
}

Environment::ClassifierSink::~ClassifierSink() { delete classifier_sink; }

int Environment::ClassifierSink::create_label(Term_ const* formula) {
    return classifier_sink ? classifier_sink->create_label(formula) : sink->create_label(formula);
}

void Environment::ClassifierSink::begin_clause(bool b) {
    guarded = false;
    if (classifier_sink) {
        classifier_sink->begin_clause(b);
    } else {
        sink->begin_clause(b);
    }
}

dpll::Lit Environment::ClassifierSink::add_literal(Term_ const* formula, bool negated) {
    if (formula == guard && !negated) guarded = true;
    return classifier_sink ? classifier_sink->add_literal(formula, negated)
                           : sink->add_literal(formula, negated);
}

dpll::Clause* Environment::ClassifierSink::end_clause() {
    if (guard && !guarded) add_literal(guard, false);
    dpll::Clause* c = classifier_sink ? classifier_sink->end_clause() : sink->end_clause();
    if (c && core_store && !background) core_store->add_clause(c);
    // A clause the sink made only for the store: the store holds its own reference now.
    if (c && sink->last_clause_standalone()) {
        c->release();
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- construction

Environment::Environment(const Configuration* cfg, TermManager* mgr, bool trace)
    : log_stream(stdout, std::ios_base::out, 8192) {
    manager = mgr;
    owns_manager = false;
    construct(cfg, trace);
}

Environment::Environment(const Configuration* cfg, bool trace)
    : log_stream(stdout, std::ios_base::out, 8192) {
    manager = new TermManager();
    owns_manager = true;
    construct(cfg, trace);
}

void Environment::construct(const Configuration* cfg, bool trace_calls) {
    try {
        cfg->copy_to(&config);
        logger.set_stream(log_stream);
        if (owns_manager) {
            simplifier = new StdTermSimplifier(manager);
            manager->set_simplifier(simplifier);
            manager->set_term_simplification(true);
            simplifier->set_logger(&logger);
            manager->set_forbid_bool_args(!config.allow_bool_function_args);
        }
        if (!config.debug.term_simplifications) manager->set_term_simplification(false);
        logger.set_verbosity(config.verbosity);
        // The option's default is one empty name: a list without a name enables every section.
        bool named = false;
        for (const std::string& s : config.debug.log_sections) {
            if (s.empty()) continue;
            logger.enable_section(s.c_str());
            named = true;
        }
        if (!named) logger.enable_all_sections(true);
        init();
    } catch (...) {
        destroy_engine();
        if (owns_manager) {
            manager->set_simplifier(nullptr);
            delete manager;
            delete simplifier;
        }
        throw;
    }
    if (trace_calls && ApiTracer::is_tracing_mode(config.debug.api_call_trace)) open_trace();
}

void Environment::open_trace() {
    // Only a mode that makes a tracer opens (and so truncates) the named file.
    const std::string& name = config.debug.api_call_trace_filename;
    std::ostream* stream = &std::cout;
    if (!name.empty()) stream = new std::ofstream(name, std::ios::out | std::ios::trunc);
    if (stream->fail()) {
        logger("ENV") << loglevel(1) << "WARNING: can't open file `" << name
                      << "' for writing, tracing of API calls disabled" << endlog;
        if (stream != &std::cout) delete stream;
        return;
    }
    trace_stream = stream;
    tracer = ApiTracer::make(config.debug.api_call_trace, &config, manager, trace_stream,
                             config.debug.api_call_trace_dump_config);
}

Environment::~Environment() {
    delete encoder;
    encoder = nullptr;
    delete tracer;
    if (trace_stream != &std::cout) delete trace_stream;
    proof::release(last_proof);
    destroy_engine();
    if (owns_manager) {
        held_models->invalidate_all();
        // The manager must not call into its simplifier while either goes away.
        manager->set_simplifier(nullptr);
        delete manager;
        delete simplifier;
    }
}

// ---------------------------------------------------------------- engine assembly

void Environment::init() {
    interrupted = false;
    status = -1;
    false_depth = -1;
    false_group = -1;
    processed = 0;
    last_proof = nullptr;
    model = nullptr;
    missing.clear();
    failed.clear();

    if (ext_solver) {
        // Every engine starts from scratch, so the external one forgets the previous engine's
        // variables and clauses (whatever rebuilt it: a reset, a repair or a collection).
        ext_solver->reset();
        ExternalDpllEngineHook* hook = new ExternalDpllEngineHook(&config.dpll, manager);
        dpll = hook;
        hook->set_dpll_engine_interface(ext_solver);
    } else {
        dpll = new DpllSolver(&config.dpll, manager);
    }
    theory_manager = new TheoryManager(&config.theory, manager, dpll,
                                       environment_nested_context_factory());
    dpll->set_theory_manager(theory_manager);
    dpll->set_logger(&logger, config.verbosity > 2 ? "DPLL" : "", "");
    theory_manager->set_logger(&logger);

    rewrite_stack = new RewriteStack();
    // A core names asserted formulas, and an eliminated constant (or core label) would cut
    // the link between a formula and the clauses of the formulas it was substituted into.
    if (config.preprocessor.toplevel_propagation && config.unsat_core_generation == 0) {
        toplevel = new ToplevelPropagator(manager, rewrite_stack, config.model_generation, true,
                                          config.theory.na.div_by_zero_mode == 1);
        toplevel->set_logger(&logger);
        toplevel->set_decided_operators(config.theory.euf.enabled, config.theory.arr.enabled,
                                        config.theory.bv.enabled, config.theory.fp.enabled);
    }
    // Bit 1 of the simplification value belongs to the constraint encoder.
    if (config.preprocessor.simplification & 0x3e) {
        normalizer = new TermNormalizer(manager);
        normalizer->set_logger(&logger);
        register_preprocessing_normalizations(&config, normalizer, rewrite_stack);
    }
    // The constraints free-input elimination restores join a later formula's group and would
    // share its proxies between the sides.
    if (config.preprocessor.free_input_propagation && !config.interpolation) {
        free_coder = new FreeCoder(manager, rewrite_stack);
        free_coder->set_logger(&logger);
    }
    // The encoder lives across rebuilds (its fresh function symbols stay); a rebuild only resets
    // it.
    if (encoder) {
        encoder->reset(rewrite_stack);
    } else {
        ConstraintEncoder::config ecfg;
        ecfg.interpolation_ite_elimination =
            config.interpolation && config.preprocessor.interpolation_ite_elimination;
        // A caller's manager that builds terms as given keeps them so: simplifying ites
        // needs the manager's simplification (an owned manager follows the settings, and
        // the encoder refuses the combination).
        ecfg.term_ite_simplification =
            (config.preprocessor.simplification & 1) != 0 && (owns_manager || simplifying());
        ecfg.ite_minimization = config.preprocessor.ite_minimization;
        ecfg.ite_minimization_call_limit = config.preprocessor.ite_minimization_call_limit;
        ecfg.bv_div_by_zero_uf = config.theory.bv.div_by_zero_mode == 1;
        ecfg.fp_minmax_zero_uf = config.theory.fp.minmax_zero_mode == 4;
        ecfg.times_zero_line = false;
        ecfg.na_div_by_zero_uf = config.theory.na.div_by_zero_mode == 1;
        ecfg.fp_to_bv_overflow_uf = config.theory.fp.to_bv_overflow_mode == 1;
        encoder = new ConstraintEncoder(manager, ecfg, rewrite_stack);
    }

    if (config.interpolation) {
        // A rebuild that keeps the assertions keeps the group numbers the client holds.
        classifier = new itp::AtomClassifier();
        classifier->dpll_solver = dpll;
        for (int g = 0; g < kept_itp_groups; ++g) classifier->new_group_index();
        classifier->current_group = kept_itp_current;
        theory_manager->set_classifier(classifier);
    }
    encoder->set_classifier(classifier);

    polarity = new PolarityChecker(manager);
    theory_manager->set_polarity_checker(polarity);
    clause_sink = new DpllClauseSink(manager, dpll, polarity, config.unsat_core_generation == 2);
    if (config.unsat_core_generation != 0) core_store = new UnsatCoreStore(dpll);

    const bool full_cnf = config.preprocessor.full_cnf_conversion;
    if (config.interpolation || config.unsat_core_generation != 0) {
        classifier_sink = new ClassifierSink(manager, classifier, core_store, clause_sink);
        cnf = new TseitinCNFGenerator<ClassifierSink>(manager, classifier_sink, full_cnf);
    } else {
        cnf = new TseitinCNFGenerator<DpllClauseSink>(manager, clause_sink, full_cnf);
    }
    if (config.preprocessor.partial_nnf_conversion) nnf = new NNFGenerator(manager);

    next_label_index = 1;
    set_termination_test(term_test);
}

void Environment::destroy_engine() {
    // A model someone still holds finishes while everything it reads is there.
    reset_model();
    // Reverse dependency order: the converter and the sinks feed the engine, the theory
    // manager refers to the polarity checker, the engine to the theory manager.
    delete toplevel;
    toplevel = nullptr;
    delete normalizer;
    normalizer = nullptr;
    delete free_coder;
    free_coder = nullptr;
    if (classifier) {
        kept_itp_groups = classifier->num_groups();
        kept_itp_current = classifier->current_group;
    }
    if (encoder) encoder->set_classifier(nullptr);
    delete classifier;
    classifier = nullptr;
    delete nnf;
    nnf = nullptr;
    delete cnf;
    cnf = nullptr;
    delete classifier_sink;
    classifier_sink = nullptr;
    delete clause_sink;
    clause_sink = nullptr;
    delete core_store;
    core_store = nullptr;
    delete rewrite_stack;
    rewrite_stack = nullptr;
    delete polarity;
    polarity = nullptr;
    assumption_frame = false;
    delete theory_manager;
    theory_manager = nullptr;
    delete dpll;
    dpll = nullptr;
}

void Environment::do_reset() {
    reset_model();
    proof::release(last_proof);
    last_proof = nullptr;
    // The rewrite stack goes with the engine; init hands the encoder the new one.
    if (encoder) encoder->reset(nullptr);
    destroy_engine();
    assertion_stack.clear();
    stack_groups.clear();
    activation_labels.clear();
    lemma_literal_marks.clear();
    push_count = 0;
}

void Environment::set_termination_test(const TerminationTest* test) {
    term_test = test;
    if (dpll) dpll->set_termination_test(test);
    if (theory_manager) theory_manager->set_termination_test(test);
    if (cnf) cnf->set_termination_test(test);
    if (toplevel) toplevel->set_termination_test(test);
    if (encoder) encoder->set_termination_test(test);
    if (normalizer) normalizer->set_termination_test(test);
    // The model's queries poll it too; a model kept past its check never holds a test that is
    // gone.
    if (model) model->set_termination_test(test);
}

void Environment::set_external_solver(dpll::ExternalDpllInterface* solver) {
    if (!assertion_stack.empty()) {
        throw error("can't set external solver, assertion stack is not empty");
    }
    dpll::ExternalDpllInterface* previous = ext_solver;
    ext_solver = solver;
    do_reset();
    try {
        init();
    } catch (...) {
        // The hook refused (proof generation): the context keeps the engine it had.
        destroy_engine();
        ext_solver = previous;
        init();
        throw;
    }
}

void Environment::set_external_core_extractor(BooleanUnsatCoreExtractor* extractor) {
    if (!core_store) throw error("unsat core generation not enabled");
    core_store->set_external_core_extractor(extractor);
}

bool Environment::simplifying() const {
    return manager->get_term_simplification() && manager->get_simplifier();
}

// ---------------------------------------------------------------- sorts and symbols

Symbol const* Environment::declare_function(const std::string& name, Type const* type) {
    Symbol const* s = manager->make_symbol(name, type);
    trace([&](ApiTracer& t) { t.trace_symbol_declaration(s); });
    return s;
}

Symbol const* Environment::get_symbol(const std::string& name) const {
    return manager->get_signature()->get_symbol(name);
}

Type const* Environment::get_compound_type(const std::vector<Type const*>& components) {
    return manager->get_compound_type(components);
}

Type const* Environment::get_simple_type(const std::string& name) {
    Type const* t = manager->get_simple_type(name, true);
    if (!t) throw error("Undeclared type: " + name);
    return t;
}

Type const* Environment::get_enum_type(const std::string& name) {
    Type const* t = get_simple_type(name);
    if (!manager->is_enum_type(t)) throw error("Not an enum type: " + name);
    return t;
}

bool Environment::sort_exists(const std::string& name) const {
    if (manager->get_simple_type(name, true)) return true;
    // The built-in sorts are not declared sorts, but their names are taken all the same.
    for (Type const* t : {manager->get_bool_type(), manager->get_int_type(),
                          manager->get_real_type(), manager->get_fprounding_type()}) {
        if (t && t->get_name() == name) return true;
    }
    return false;
}

void Environment::declare_simple_type(const std::string& name) {
    if (sort_exists(name)) throw error("Already-declared type: " + name);
    Type const* t = manager->get_simple_type(name, false);
    trace([&](ApiTracer& tr) { tr.trace_type_declaration(t); });
}

void Environment::declare_enum_type(const std::string& name,
                                    const std::vector<std::string>& values) {
    if (sort_exists(name)) throw error("Already-declared type: " + name);
    Type const* t = manager->get_enum_type(name, values);
    trace([&](ApiTracer& tr) { tr.trace_type_declaration(t); });
}

}  // namespace tarn
