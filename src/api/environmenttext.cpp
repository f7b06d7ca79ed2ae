// SMT-LIB v2 text of a context: dumps of the assertion stack, printing of terms and scripts,
// and terms read back from text. The dumps use the printer's defaults; the other printing uses
// the context's printer settings.
//
// Term text is read as the body of the reader's internal command; it is checked first to
// close every parenthesis it opens, and none it did not, so that it cannot end the command
// early and run commands of its own.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "api/environment.h"
#include "api/multistream.h"
#include "config/configurationsetter.h"
#include "parser/smtlib2parser.h"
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

namespace {

// Whether the parentheses of SMT-LIB v2 text, outside string literals, quoted symbols and
// comments, never close below depth 0 and end at depth 0 outside any literal. `empty` tells
// whether the text holds nothing but blanks and comments.
bool balanced_term_text(const std::string& text, bool& empty) {
    empty = true;
    enum { NORMAL, STRING, QUOTED, COMMENT } state = NORMAL;
    long depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (state) {
            case NORMAL:
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') empty = false;
                if (c == '(') {
                    ++depth;
                } else if (c == ')') {
                    if (--depth < 0) return false;
                } else if (c == '"') {
                    state = STRING;
                } else if (c == '|') {
                    state = QUOTED;
                } else if (c == ';') {
                    state = COMMENT;
                }
                break;
            case STRING:
                if (c == '"') {
                    // Two quotes in a row stand for one.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        ++i;
                    } else {
                        state = NORMAL;
                    }
                }
                break;
            case QUOTED:
                if (c == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
                    ++i;
                } else if (c == '|') {
                    state = NORMAL;
                }
                break;
            case COMMENT:
                if (c == '\n') state = NORMAL;
                break;
        }
    }
    return depth == 0 && (state == NORMAL || state == COMMENT);
}

}  // namespace

Term_ const* Environment::from_smt2(std::istream& in) {
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool empty = false;
    if (!balanced_term_text(body, empty)) throw error("unbalanced parentheses in term text");
    // The reader's command wants at least one term.
    if (empty) return manager->make_true();
    // The line end keeps a final comment off the closing parentheses.
    std::istringstream head("(.internal-parse-terms ("), text(body), tail("\n))");
    multi_istream all({&head, &text, &tail});
    SmtLib2Parser parser(manager, false);
    return parser.parse(all);
}

Term_ const* Environment::from_smt2(const char* text) {
    std::istringstream in(text ? text : "");
    return from_smt2(in);
}

Term_ const* Environment::from_smt2(const std::string& text) { return from_smt2(text.c_str()); }

Term_ const* Environment::from_smt2_script(std::istream& in) {
    SmtLib2Parser parser(manager, false);
    return parser.parse(in);
}

void Environment::from_smt2_script(std::istream& in, std::vector<Term_ const*>& terms,
                                   std::vector<std::pair<std::string, std::string>>& annotations) {
    SmtLib2Parser parser(manager, true);
    parser.parse(in);
    terms.clear();
    annotations.clear();
    std::vector<Term_ const*> annotated;
    parser.get_annotated_terms(annotated);
    for (Term_ const* t : annotated) {
        for (const auto& a : *parser.get_annotations(t)) {
            terms.push_back(t);
            annotations.emplace_back(a.first.empty() ? a.first : a.first.substr(1), a.second);
        }
    }
}

void Environment::print_list(const std::vector<Term_ const*>& terms) {
    for (Term_ const* t : terms) std::cout << "  " << t->to_shallow_str();
    std::cout << std::endl;
}

}  // namespace tarn
