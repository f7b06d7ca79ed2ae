// Times the SMT-LIB v2 script reader on files made by gen_smt2.py: parse_list into a fresh
// term manager, and the grammar alone driving a callback object that only counts.
//   bench_smtlib2_reader FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parser/smtlib2grammar.tab.h"
#include "parser/smtlib2parser.h"
#include "terms/termmanager.h"

namespace {

using namespace tarn;

// Answers every callback with a constant non-null pointer.
class Counter : public SmtLib2AbstractParser {
  public:
    // Total of callbacks received, printed by main; handle_error is the one override that leaves
    // it unchanged.
    unsigned long n = 0;
    // The comma operator counts first and then yields the pointer. Address 16 refers to no real
    // object, so the result may be passed around or tested for null but must not be dereferenced.
    Term_ const* t() { return ++n, reinterpret_cast<Term_ const*>(16); }
    Type const* s() { return ++n, reinterpret_cast<Type const*>(16); }
    void set_logic(const std::string&) override { ++n; }
    void declare_sort(const std::string&, unsigned long) override { ++n; }
    void declare_enum_sort(const std::string&, const std::vector<std::string>&) override { ++n; }
    void define_sort(const std::string&, const Sorts&, Type const*) override { ++n; }
    void declare_function(const std::string&, Type const*) override { ++n; }
    void define_function(const std::string&, Type const*, Term_ const*) override { ++n; }
    void define_function(const std::string&, const Terms&, Type const*, Term_ const*) override {
        ++n;
    }
    void push(int) override { ++n; }
    void pop(int) override { ++n; }
    void assert_formula(Term_ const*) override { ++n; }
    void check_sat() override { ++n; }
    void get_assertions() override { ++n; }
    void get_unsat_core() override { ++n; }
    void get_proof() override { ++n; }
    void set_option(const std::string&, const std::string&) override { ++n; }
    void set_option(const std::string&, int) override { ++n; }
    void set_option(const std::string&, double) override { ++n; }
    void get_info(const std::string&) override { ++n; }
    void set_info(const std::string&, const std::string&) override { ++n; }
    void get_assignment() override { ++n; }
    void get_model() override { ++n; }
    void get_value(const Texts&) override { ++n; }
    void exit() override { ++n; }
    void get_interpolant(const Texts&) override { ++n; }
    void check_allsat(const Terms&) override { ++n; }
    void check_sat_assumptions(const Terms&) override { ++n; }
    void get_unsat_assumptions() override { ++n; }
    void reset_assertions() override { ++n; }
    void generic_command(const std::string&) override { ++n; }
    void generic_command(const std::string&, const Texts&) override { ++n; }
    // Throws instead of counting, so a reported error leaves the parse loop in main at once. main
    // has no handler, so the exception ends the program.
    void handle_error(const char* msg) override { throw ParserInterface::error(msg); }
    void push_let_namespace(bool) override { ++n; }
    void pop_let_namespace(bool) override { ++n; }
    void push_bound_variable(const std::string&, Term_ const*) override { ++n; }
    void pop_bound_variables(unsigned) override { ++n; }
    Term_ const* make_term(const std::string&, Type const*) override { return t(); }
    // The make_term overloads differ in whether they take numeric indices, argument terms or both.
    // Each counts one callback whatever the length of its vectors, so n measures calls and not the
    // size of the terms.
    Term_ const* make_term(const std::string&, Type const*, const std::vector<QNumber>&) override {
        return t();
    }
    Term_ const* make_term(const std::string&, Type const*, const Terms&) override { return t(); }
    Term_ const* make_term(const std::string&, Type const*, const std::vector<QNumber>&,
                           const Terms&) override {
        return t();
    }
    Term_ const* make_number_term(const std::string&) override { return t(); }
    Term_ const* make_number_term(const std::string&, unsigned long, unsigned) override {
        return t();
    }
    Term_ const* make_fresh_variable(Type const*) override { return t(); }
    Term_ const* make_named_variable(const std::string&, Type const*) override { return t(); }
    Term_ const* make_forall_term(const Terms&, Term_ const*) override { return t(); }
    Term_ const* make_exists_term(const Terms&, Term_ const*) override { return t(); }
    Term_ const* annotate_term(Term_ const*, const Attributes&) override { return t(); }
    void define_let_binding(const std::string&, Term_ const*, bool) override { ++n; }
    Type const* make_sort(const std::string&) override { return s(); }
    Type const* make_sort(const std::string&, const std::vector<unsigned>&) override { return s(); }
    Type const* make_parametric_sort(const std::string&, const Sorts&) override { return s(); }
    Type const* make_function_sort(const Sorts&) override { return s(); }
    void internal_set_parsed_terms(const Terms&) override { ++n; }
    void push_minimize(Term_ const*, const opt::OptAttributes&) override { ++n; }
    void push_maximize(Term_ const*, const opt::OptAttributes&) override { ++n; }
    void push_minmax(const Terms&, const opt::OptAttributes&) override { ++n; }
    void push_maxmin(const Terms&, const opt::OptAttributes&) override { ++n; }
    void assert_soft_formula(Term_ const*, const opt::OptAttributes&) override { ++n; }
    void get_objectives() override { ++n; }
    void load_objective_model(const std::string&) override { ++n; }
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    // steady_clock cannot be set back, so the difference is never negative. It measures elapsed
    // time, not CPU time, and so includes waiting for file input.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Files are handled in argument order. The first one that cannot be opened ends the run with
// status 1, after the results of earlier files have been printed; with no arguments nothing is
// printed and the status is 0.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Opening with ate puts the position at the end, so tellg below returns the file size in
        // bytes.
        std::ifstream probe(argv[i], std::ios::binary | std::ios::ate);
        if (!probe) {
            std::fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        // A megabyte here is 1024 * 1024 bytes, so a file of 3145728 bytes counts as 3.0.
        const double mb = static_cast<double>(probe.tellg()) / (1024.0 * 1024.0);
        {
            // A fresh stream is needed because probe stands at the end of the file. The block also
            // ends the lifetime of the counter and its stream before the second measurement
            // starts.
            std::ifstream in(argv[i]);
            Counter c;
            yyscan_t sc;
            tarn_smtlib2_parser_lex_init(&sc);
            // extra is given the addresses or references it works on, so in and c are declared
            // before it and outlive it. It must be attached to the scanner before the first parse
            // call.
            ScannerExtra extra(&in, c.token_buffer);
            tarn_smtlib2_parser_set_extra(&extra, sc);
            // Scanner setup is left out of the time, while reading from the stream is included.
            // The parser is called again until at_end is set, so one call need not consume the
            // whole file.
            const auto start = std::chrono::steady_clock::now();
            while (!extra.at_end) tarn_smtlib2_parser_parse(sc, &c);
            // Taken before the scanner is destroyed, to keep its cleanup out of the figure.
            const double s = seconds_since(start);
            tarn_smtlib2_parser_lex_destroy(sc);
            // Throughput is file size over elapsed time: 12 MB in 0.5 s prints as 24.0 MB/s.
            std::printf("%s: grammar %.3f s, %.1f MB/s, %lu callbacks\n", argv[i], s, mb / s, c.n);
        }
        {
            std::ifstream in(argv[i]);
            // A new manager for each file means that no terms from an earlier file are already
            // present. It is declared before the reader, which receives its address, and is
            // therefore destroyed after it.
            TermManager mgr;
            SmtLib2Parser reader(&mgr, false);
            const auto start = std::chrono::steady_clock::now();
            // This run also pays for building terms in mgr, which the counting run avoids. With
            // 0.2 s for the grammar and 0.9 s here, roughly 0.7 s goes to the work behind the
            // callbacks.
            const std::size_t n = reader.parse_list(in).size();
            // The clock stops before reader and mgr are destroyed, so freeing the terms is not
            // counted.
            const double s = seconds_since(start);
            std::printf("%s: reader %.3f s, %.1f MB/s, %zu assertions\n", argv[i], s, mb / s, n);
        }
    }
    return 0;
}
