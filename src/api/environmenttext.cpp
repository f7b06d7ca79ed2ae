// SMT-LIB v2 text of a context: dumps of the assertion stack and printing of terms and
// scripts. The dumps use the printer's defaults; the other printing uses the context's
// printer settings.
#include <fstream>
#include <iostream>
#include <sstream>

#include "api/environment.h"
#include "config/configurationsetter.h"
#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"

namespace tarn {

void Environment::dump_assertion_stack(std::ostream& out) {
    SmtLib2TermPrinter printer(manager, nullptr, "", "", true, nullptr);
    for (std::size_t i = 0; i < assertion_stack.size(); ++i) {
        if (Term_ const* f = assertion_stack[i]) {
            printer.print_atom(out, f, false);
            out << "\n";
        } else {
            out << "----- " << i << " -----\n";
        }
    }
    out << "\n";
    out.flush();
}

void Environment::dump_assertion_stack() { dump_assertion_stack(std::cout); }

void Environment::dump_assertion_stack_smtlib(const char* file) {
    Term_ const* all = manager->make_true();
    for (Term_ const* f : assertion_stack) {
        if (f) all = manager->make_and(all, f);
    }
    SmtLib2TermPrinter printer(manager, nullptr, "", "", true, nullptr);
    if (!file) {
        printer.print_formula(std::cout, all);
        std::cout.flush();
        return;
    }
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (!out) throw error(std::string("can't open file `") + file + "' for writing");
    printer.print_formula(out, all);
    out.flush();
    if (!out) throw error(std::string("can't write file `") + file + "'");
}

std::ostream& operator<<(std::ostream& out, const Environment::outsmt2term& p) {
    SmtLib2TermPrinter printer(p.env->manager, &p.env->config.printer, "", "", true, nullptr);
    printer.print_atom(out, p.term, true);
    return out;
}

std::string Environment::to_smt2_string(Term_ const* t) {
    std::ostringstream s;
    s << outsmt2term(this, t);
    return s.str();
}

std::ostream& operator<<(std::ostream& out, const Environment::outsmt2script& p) {
    SmtLib2TermPrinter printer(p.env->manager, &p.env->config.printer, p.logic, "", p.use_defines,
                               nullptr);
    printer.print_formula(out, p.formula);
    out.flush();
    return out;
}

void Environment::to_smt2_script(
    std::ostream& out, const std::vector<Term_ const*>& terms,
    const std::vector<std::pair<std::string, std::string>>& annotations) {
    if (terms.size() != annotations.size()) {
        throw error("terms and annotations must have the same size");
    }
    SmtLib2TermPrinter::AnnotationTable table;
    for (std::size_t i = 0; i < terms.size(); ++i) table[terms[i]].push_back(annotations[i]);
    SmtLib2TermPrinter printer(manager, &config.printer, "", "", true, &table);
    printer.print_terms(out, terms);
}

void Environment::dump_config(std::ostream& out) const {
    ConfigurationSetter().dump(&config, out, std::string());
}

void Environment::dump_config() const { dump_config(std::cout); }

}  // namespace tarn
