// Shared set-up of the SMT-LIB printer tests: a manager with a few declared symbols and
// helpers that print into strings.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"

namespace tarn {

// Gives each printer test a term manager, a configuration and small builders, so that a test can
// make a term, choose numeral formats and compare the printed text. GoogleTest creates a new
// fixture object for every test, so symbols, term ids and settings do not carry over from one test
// to the next.
struct SmtLibPrinterTest : ::testing::Test {
    TermManager tm;
    Configuration cfg;
    // These initialisers read the sorts from tm, so tm has to stay declared above them.
    Type const* i = tm.get_int_type();
    Type const* r = tm.get_real_type();
    Type const* b = tm.get_bool_type();

    Symbol const* sym(const std::string& n, Type const* t) { return tm.make_symbol(n, t); }
    Term_ const* var(const std::string& n, Type const* t) {
        return tm.make_constant(tm.make_symbol(n, t));
    }
    Symbol const* fun(const std::string& n, std::vector<Type const*> args, Type const* res) {
        return tm.make_symbol(n, tm.get_function_type(args, res));
    }
    Term_ const* app(Symbol const* s, std::vector<Term_ const*> args) {
        return tm.make_uninterpreted_function(s, args);
    }
    std::string id(Term_ const* t) { return std::to_string(t->get_id()); }

    // Printer settings with the given numeral formats (and defines prefix).
    Configuration::Printer* settings(int bv, int fp, const std::string& prefix = "") {
        // Writes into the fixture's own cfg, so a second call also changes what a printer sees
        // through an earlier returned pointer.
        cfg.printer.bv_number_format = bv;
        cfg.printer.fp_number_format = fp;
        cfg.printer.defines_prefix = prefix;
        return &cfg.printer;
    }

    std::string atom(SmtLibTermPrinter& p, Term_ const* t, bool share = true) {
        std::ostringstream out;
        p.print_atom(out, t, share);
        return out.str();
    }
    std::string formula(TermPrinter& p, Term_ const* t) {
        std::ostringstream out;
        p.print_formula(out, t);
        return out.str();
    }
    std::string term(TermPrinter& p, Term_ const* t, bool newlines) {
        std::ostringstream out;
        p.print_term(out, t, newlines);
        return out.str();
    }
};

}  // namespace tarn
