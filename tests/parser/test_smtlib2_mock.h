// A recording SmtLib2AbstractParser for grammar tests: logs every callback with its
// arguments as one line, hands out distinct fake pointers (t1, t2, ... for terms, s1, ... for
// sorts; never dereferenced), and can throw at a chosen callback.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "parser/smtlib2abstractparser.h"
#include "parser/smtlib2grammar.tab.h"

namespace tarn {
namespace testing_mock {

// Callbacks without a result go through rec(), those returning a term through term() and those
// returning a sort through sort(). A new override has to use one of the three, or calls and
// throw_at will miss it. handle_error() stands apart: it fills errors, is not counted and leaves
// no log line.
class RecordingParser : public SmtLib2AbstractParser {
  public:
    // One line per callback, in call order. If the callback returned a pointer, the line ends in
    // its name, as in "make_sort Int =s1".
    std::vector<std::string> log;
    std::vector<std::string> errors;
    // Decides how a syntax error leaves the parser: if true, handle_error() throws
    // ParserInterface::error through the parse call; if false, it returns and the parse call gives
    // result 1.
    bool throw_on_error = true;
    // Throw std::runtime_error("boom") at the callback with this index (0-based), if >= 0.
    long throw_at = -1;

    std::string joined() const {
        std::string s;
        for (const auto& l : log) s += (s.empty() ? "" : "; ") + l;
        return s;
    }

    void set_logic(const std::string& l) override { rec("set_logic " + l); }
    void declare_sort(const std::string& n, unsigned long a) override {
        rec("declare_sort " + n + " " + std::to_string(a));
    }
    void declare_enum_sort(const std::string& n, const std::vector<std::string>& vs) override {
        rec("declare_enum_sort " + n + " " + strs(vs));
    }
    void define_sort(const std::string& n, const Sorts& ps, Type const* b) override {
        rec("define_sort " + n + " " + list(ps) + " " + name(b));
    }
    void declare_function(const std::string& n, Type const* s) override {
        rec("declare_function " + n + " " + name(s));
    }
    // The two overloads can be told apart in the log: the one with parameters prints a bracketed
    // list between the name and the sort, as in "g [t1 t2] s3 t3" against "c s1 t1".
    void define_function(const std::string& n, Type const* s, Term_ const* b) override {
        rec("define_function " + n + " " + name(s) + " " + name(b));
    }
    void define_function(const std::string& n, const Terms& ps, Type const* s,
                         Term_ const* b) override {
        rec("define_function " + n + " " + list(ps) + " " + name(s) + " " + name(b));
    }
    void push(int n) override { rec("push " + std::to_string(n)); }
    void pop(int n) override { rec("pop " + std::to_string(n)); }
    void assert_formula(Term_ const* t) override { rec("assert_formula " + name(t)); }
    void check_sat() override { rec("check_sat"); }
    void get_assertions() override { rec("get_assertions"); }
    void get_unsat_core() override { rec("get_unsat_core"); }
    void get_proof() override { rec("get_proof"); }
    // The prefixes str:, int: and dbl: record which overload the grammar picked. Without them the
    // string 1 and the number 1 would give the same line.
    void set_option(const std::string& k, const std::string& v) override {
        rec("set_option " + k + " str:" + v);
    }
    void set_option(const std::string& k, int v) override {
        rec("set_option " + k + " int:" + std::to_string(v));
    }
    void set_option(const std::string& k, double v) override {
        // A stream prints 2.5 as 2.5 and zero as 0, where std::to_string would give 2.500000 and
        // 0.000000.
        std::ostringstream o;
        o << v;
        rec("set_option " + k + " dbl:" + o.str());
    }
    void get_info(const std::string& k) override { rec("get_info " + k); }
    void set_info(const std::string& k, const std::string& v) override {
        rec("set_info " + k + " " + v);
    }
    void get_assignment() override { rec("get_assignment"); }
    void get_model() override { rec("get_model"); }
    void get_value(const Texts& ts) override { rec("get_value " + texts(ts)); }
    void exit() override { rec("exit"); }
    void get_interpolant(const Texts& ts) override { rec("get_interpolant " + texts(ts)); }
    void check_allsat(const Texts& ts) override { rec("check_allsat " + texts(ts)); }
    void check_sat_assuming(const Texts& ts) override {
        rec("check_sat_assuming " + texts(ts));
    }
    void get_unsat_assumptions() override { rec("get_unsat_assumptions"); }
    void reset_assertions() override { rec("reset_assertions"); }
    void generic_command(const std::string& n) override { rec("generic_command " + n); }
    void generic_command(const std::string& n, const Texts& ts) override {
        rec("generic_command " + n + " " + texts(ts));
    }
    // The message is stored before the throw, so errors holds it in both modes.
    void handle_error(const char* msg) override {
        errors.push_back(msg);
        if (throw_on_error) throw ParserInterface::error(msg);
    }
    void push_let_namespace(bool f) override { rec(std::string("push_let_namespace ") + b(f)); }
    void pop_let_namespace(bool f) override { rec(std::string("pop_let_namespace ") + b(f)); }
    void push_bound_variable(const std::string& n, Term_ const* v) override {
        rec("push_bound_variable " + n + " " + name(v));
    }
    void pop_bound_variables(unsigned c) override {
        rec("pop_bound_variables " + std::to_string(c));
    }
    // The sort is null unless the input names one with "as", and is then printed as -. In the
    // longer overloads indices stand in parentheses and arguments in square brackets: ((_ extract
    // 3 0) v) gives "extract - (3 0) [t1]".
    Term_ const* make_term(const std::string& n, Type const* s) override {
        return term("make_term " + n + " " + name(s));
    }
    Term_ const* make_term(const std::string& n, Type const* s,
                           const std::vector<QNumber>& is) override {
        return term("make_term " + n + " " + name(s) + " " + nums(is));
    }
    Term_ const* make_term(const std::string& n, Type const* s, const Terms& as) override {
        return term("make_term " + n + " " + name(s) + " " + list(as));
    }
    Term_ const* make_term(const std::string& n, Type const* s, const std::vector<QNumber>& is,
                           const Terms& as) override {
        return term("make_term " + n + " " + name(s) + " " + nums(is) + " " + list(as));
    }
    Term_ const* make_number_term(const std::string& t) override {
        return term("make_number_term " + t);
    }
    // Takes the digits without their prefix, then the width in bits and the base: #x1F arrives as
    // 1F 8 16 and #b0010 as 0010 4 2.
    Term_ const* make_number_term(const std::string& d, unsigned long w, unsigned base) override {
        return term("make_number_term " + d + " " + std::to_string(w) + " " +
                    std::to_string(base));
    }
    Term_ const* make_fresh_variable(Type const* s) override {
        return term("make_fresh_variable " + name(s));
    }
    Term_ const* make_named_variable(const std::string& n, Type const* s) override {
        return term("make_named_variable " + n + " " + name(s));
    }
    Term_ const* make_forall_term(const Terms& vs, Term_ const* body) override {
        return term("make_forall_term " + list(vs) + " " + name(body));
    }
    Term_ const* make_exists_term(const Terms& vs, Term_ const* body) override {
        return term("make_exists_term " + list(vs) + " " + name(body));
    }
    // Attributes are written key=value. A key without a value keeps its equals sign, so :a alone
    // appears as ":a=".
    Term_ const* annotate_term(Term_ const* t, const Attributes& as) override {
        std::string s = "annotate_term " + name(t) + " [";
        for (std::size_t i = 0; i < as.size(); ++i) {
            s += (i ? " " : "") + as[i].first + "=" + as[i].second;
        }
        return term(s + "]");
    }
    void define_let_binding(const std::string& n, Term_ const* v, bool f) override {
        rec("define_let_binding " + n + " " + name(v) + " " + b(f));
    }
    Type const* make_sort(const std::string& n) override { return sort("make_sort " + n); }
    Type const* make_sort(const std::string& n, const std::vector<unsigned>& is) override {
        std::string s = "make_sort " + n + " [";
        for (std::size_t i = 0; i < is.size(); ++i) s += (i ? " " : "") + std::to_string(is[i]);
        return sort(s + "]");
    }
    Type const* make_parametric_sort(const std::string& n, const Sorts& as) override {
        return sort("make_parametric_sort " + n + " " + list(as));
    }
    Type const* make_function_sort(const Sorts& ss) override {
        return sort("make_function_sort " + list(ss));
    }
    void internal_set_parsed_terms(const Terms& ts) override {
        rec("internal_set_parsed_terms " + list(ts));
    }
    void push_minimize(Term_ const* t, const opt::OptAttributes& a) override {
        rec("push_minimize " + name(t) + " " + attrs(a));
    }
    void push_maximize(Term_ const* t, const opt::OptAttributes& a) override {
        rec("push_maximize " + name(t) + " " + attrs(a));
    }
    void push_minmax(const Terms& ts, const opt::OptAttributes& a) override {
        rec("push_minmax " + list(ts) + " " + attrs(a));
    }
    void push_maxmin(const Terms& ts, const opt::OptAttributes& a) override {
        rec("push_maxmin " + list(ts) + " " + attrs(a));
    }
    void assert_soft_formula(Term_ const* t, const opt::OptAttributes& a) override {
        rec("assert_soft_formula " + name(t) + " " + attrs(a));
    }
    void get_objectives() override { rec("get_objectives"); }
    void load_objective_model(const std::string& a) override { rec("load_objective_model " + a); }

    // Counting mode for big inputs: no log, only a callback count.
    bool quiet = false;
    // Also the index of the next callback, which rec() compares with throw_at. It counts the
    // callback that throws, so after a throw at index k it is k + 1.
    std::uint64_t calls = 0;

  private:
    // Terms and sorts share this map, so their fake addresses must not overlap. It stays empty in
    // quiet mode.
    std::map<const void*, std::string> names;
    // Raised before use, so the first names are t1 and s1 and no address is null.
    std::uintptr_t next_term = 0, next_sort = 0;

    static const char* b(bool f) { return f ? "true" : "false"; }

    // The throw comes before the log line is added, so a callback that throws leaves no trace in
    // log. The count is raised first, which keeps a later callback from throwing again.
    void rec(const std::string& line) {
        if (throw_at >= 0 && static_cast<long>(calls) == throw_at) {
            ++calls;
            throw std::runtime_error("boom");
        }
        ++calls;
        if (!quiet) log.push_back(line);
    }
    // rec() must run first: if it throws, no number is used up, and in normal mode log.back() is
    // the line that the name is appended to. In quiet mode rec() adds no line, so log must not be
    // touched.
    Term_ const* term(const std::string& line) {
        rec(line);
        // Terms get the addresses 16, 32, 48 and sorts 24, 40, 56, so the two kinds cannot collide
        // and none is null.
        auto* p = reinterpret_cast<Term_ const*>(16 * (++next_term));
        if (!quiet) {
            names[p] = "t" + std::to_string(next_term);
            log.back() += " =t" + std::to_string(next_term);
        }
        return p;
    }
    Type const* sort(const std::string& line) {
        rec(line);
        auto* p = reinterpret_cast<Type const*>(16 * (++next_sort) + 8);
        if (!quiet) {
            names[p] = "s" + std::to_string(next_sort);
            log.back() += " =s" + std::to_string(next_sort);
        }
        return p;
    }
    // Prints - for null, which stands for an absent sort or weight, and ? for a pointer that is
    // not in the map, as happens for each one in quiet mode.
    std::string name(const void* p) const {
        if (p == nullptr) return "-";
        auto it = names.find(p);
        return it == names.end() ? "?" : it->second;
    }
    // Works for terms and sorts alike, because name() takes an untyped pointer.
    template <class T>
    std::string list(const std::vector<T>& v) const {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + name(v[i]);
        return s + "]";
    }
    // The separator is | and not a space, since one text may contain spaces: a and (not b) give
    // [a|(not b)].
    static std::string texts(const Texts& v) {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + std::string(v[i]);
        return s + "]";
    }
    static std::string strs(const std::vector<std::string>& v) {
        std::string s = "[";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "|" : "") + v[i];
        return s + "]";
    }
    // Prints the parsed value and not the source text, so the index 008 shows as 8.
    static std::string nums(const std::vector<QNumber>& v) {
        std::string s = "(";
        for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i].to_str();
        return s + ")";
    }
    // A missing weight shows as w=- and a missing id as nothing after "id=".
    std::string attrs(const opt::OptAttributes& a) const {
        return "{w=" + name(a.get_weight()) + " id=" + a.get_id() + " signed=" + b(a.get_signed()) +
               "}";
    }
};

// One scanner over one input, driven a command at a time.
class Session {
  public:
    // The scanner keeps the address of the member extra, so a Session must stay where it was
    // built; hence the deleted copy operations. extra in turn uses the parser's token_buffer, so
    // the parser has to outlive the Session. In the initialiser of extra, parser is the
    // constructor's parameter; the member of that name is set afterwards.
    Session(std::istream& in, SmtLib2AbstractParser* parser) : extra(&in, parser->token_buffer),
                                                               parser(parser) {
        tarn_smtlib2_parser_lex_init(&scanner);
        tarn_smtlib2_parser_set_extra(&extra, scanner);
    }
    ~Session() { tarn_smtlib2_parser_lex_destroy(scanner); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads one command and returns 0 if it was accepted, 1 if not. Exceptions from callbacks and
    // from the scanner pass through to the caller, and parse() may be called again afterwards.
    int parse() { return tarn_smtlib2_parser_parse(scanner, parser); }
    int line() const { return tarn_smtlib2_parser_get_lineno(scanner); }

    // The members are public because tests drive the scanner directly and look at extra.depth and
    // extra.at_end.
    yyscan_t scanner;
    ScannerExtra extra;
    SmtLib2AbstractParser* parser;
};

}  // namespace testing_mock
}  // namespace tarn
