// The combined theory model, the statistics report and the lemma dumps.
#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"
#include "theory/eqclasssolver.h"
#include "theory/theorymanager.h"
#include "util/logger.h"
#include "util/terminal.h"

namespace tarn {

// The model of every enabled solver: the EUF solver first, keeping the interface terms as class
// representatives.
void TheoryManager::build_model() {
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (!enabled[i]) continue;
        if (i == EUF && euf) {
            euf->build_model(interface_terms);
        } else {
            solvers[i]->build_model();
        }
    }
}

Term_ const* TheoryManager::do_get_model_value(Term_ const* t) {
    std::uint16_t groups = 3;
    if (interface_terms.find(t) == interface_terms.end()) {
        auto it = term_owners.find(t);
        if (it != term_owners.end()) {
            groups = it->second.mask;
        } else if (manager->is_array_type(t->get_symbol()->get_output_type())) {
            // An array that is an application ((h x)) gets no owner record, yet only the array
            // solver values it from its reads; without it the array took a default that
            // ignored them.
            groups = 1;
        } else {
            // No owner record (a constant met only in equalities between constants): the
            // solver that knows the term values it, as the cardinality check counted on.
            return value_of_knowing_solver(t, false);
        }
    }
    Term_ const* value = nullptr;
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        if (!enabled[i]) continue;
        const unsigned group = solvers[i]->is_euf_extension() ? 1 : 2;
        if (!(groups & group)) continue;
        if (Term_ const* v = solvers[i]->get_model_value(t)) value = v;
    }
    return value;
}

Term_ const* TheoryManager::value_of_knowing_solver(Term_ const* t, bool told_all) {
    Term_ const* value = nullptr;
    for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
        TheorySolver* s = solvers[i];
        if (!enabled[i] || s->is_euf_extension() || (!told_all && s->is_alien(t))) continue;
        if (Term_ const* v = s->get_model_value(t)) value = v;
    }
    return value;
}

Term_ const* TheoryManager::get_model_value(Term_ const* t) {
    if (!euf_enabled()) {
        Term_ const* value = nullptr;
        for (std::size_t i = EUF + 1; i < NUM_SOLVERS; ++i) {
            if (!enabled[i]) continue;
            if (Term_ const* v = solvers[i]->get_model_value(t)) value = v;
        }
        return value ? value : t;
    }
    if (config->interface_eq_policy == 3) {
        Term_ const* v = do_get_model_value(t);
        return v ? v : solvers[EUF]->get_model_value(t);
    }
    // The member standing for t's class in the EUF model, unless another solver values it or,
    // failing that, one of the class members.
    Term_ const* r = solvers[EUF]->get_model_value(t);
    if (!r) r = t;
    if (Term_ const* v = do_get_model_value(r)) return v;
    if (!euf) return r;
    // Classes are recorded under their root when the model was built: the engine's root now
    // (not necessarily the chosen member).
    const std::vector<Term_ const*>* members =
        euf->get_model_congruence_class(euf->get_representative(t));
    if (!members) members = euf->get_model_congruence_class(r);
    if (!members) return r;
    for (Term_ const* m : *members) {
        if (Term_ const* v = do_get_model_value(m)) return v;
    }
    return r;
}

Term_ const* TheoryManager::get_class_member(Term_ const* t) {
    if (!euf_enabled()) return t;
    Term_ const* r = solvers[EUF]->get_model_value(t);
    if (!r) return t;
    if (r == t || decided_in_model(r) || !euf) return r;
    // A member over a read the check passed over would bring that read's unchecked value
    // into the model: another member stands for the class.
    const std::vector<Term_ const*>* members =
        euf->get_model_congruence_class(euf->get_representative(t));
    if (!members) members = euf->get_model_congruence_class(r);
    if (members) {
        for (Term_ const* m : *members) {
            if (decided_in_model(m)) return m;
        }
    }
    return t;
}

bool TheoryManager::decided_in_model(Term_ const* atom) {
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (enabled[i] && !solvers[i]->decided_in_model(atom)) return false;
    }
    return true;
}

TheoryManager::StatsReport TheoryManager::get_stats() const {
    StatsReport report;
    report.emplace_back(
        "", TheorySolver::Stats{{"necessary interface equalities", std::to_string(n_necessary_ie)},
                                {"extra interface equalities", std::to_string(n_extra_ie)}});
    for (std::size_t i = 0; i < NUM_SOLVERS; ++i) {
        if (!enabled[i]) continue;
        const TSBasicStats& s = stats[i];
        TheorySolver::Stats section{{"total calls", std::to_string(s.total_calls)},
                                    {"complete calls", std::to_string(s.complete_calls)},
                                    {"conflicts", std::to_string(s.conflicts)},
                                    {"implications", std::to_string(s.implications)},
                                    {"explanations", std::to_string(s.explanations)}};
        for (auto& kv : solvers[i]->get_stats()) section.push_back(std::move(kv));
        report.emplace_back(solvers[i]->get_name(), std::move(section));
    }
    return report;
}

Logger& TheoryManager::log(int level) {
    return (*logger)("TMANAGER") << loglevel(level) << "TMANAGER - ";
}

void TheoryManager::dump_tlemma(TheoryLit lit, const std::vector<TheoryLit>& lits, bool is_lemma) {
    if (!config->parent->debug.dump_theory_lemmas) return;
    auto as_term = [this](TheoryLit l) {
        return l.negated() ? manager->make_not(l.atom()) : l.atom();
    };
    Term_ const* f = manager->make_true();
    if (lit != tlit_Undef) f = as_term(~lit);
    for (TheoryLit x : lits) f = manager->make_and(f, as_term(is_lemma ? ~x : x));
    char name[32];
    std::snprintf(name, sizeof name, "tlemma_%d.smt2", dump_counter++);
    write_dump(name, f);
}

void TheoryManager::write_dump(const char* name, Term_ const* f) {
    // A script may switch the dumps on: never follow a symbolic link planted under the name.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (!file) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        log(1) << "can't write " << name << ": " << std::strerror(err) << endlog;
        return;
    }
    bool ok;
    {
        file_ostream out(file);
        // A runnable script: declarations, definitions, the assertion.
        SmtLib2TermPrinter printer(manager, nullptr, "", "", true, nullptr);
        try {
            printer.print_formula(out, f);
            out << "(check-sat)\n";
        } catch (const TermPrinter::error& e) {
            log(1) << "can't print " << name << ": " << e.what() << endlog;
        }
        out.flush();
        ok = static_cast<bool>(out);
    }
    if (std::fclose(file) != 0 || !ok) log(1) << "can't write " << name << endlog;
}

}  // namespace tarn
