// Deep and heavily shared terms print in linear size without recursion; log lines use the
// compact form.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "smtlibprinter_fixture.h"
#include "terms/termprint.h"

namespace tarn {
namespace {

// Counts what is written and keeps nothing.
class CountingBuf : public std::streambuf {
  public:
    std::size_t count = 0;

  protected:
    // No put area is set, so single characters arrive here. The result must differ from eof, or
    // the stream would take the write as failed.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) ++count;
        return traits_type::not_eof(c);
    }
    // Returning n reports the whole block as written; a smaller value would put the stream into an
    // error state.
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
};

using Scale = SmtLibPrinterTest;

TEST_F(Scale, MillionDeepChainPrintsWithEveryOperation) {
    const int depth = 1000000;
    Symbol const* f = fun("f", {i}, i);
    Symbol const* p = fun("p", {i}, b);
    Term_ const* t = var("x", i);
    for (int k = 0; k < depth; ++k) t = app(f, {t});
    Term_ const* root = app(p, {t});
    SmtLib2TermPrinter defs(&tm, nullptr, "", "", true, nullptr);
    SmtLib2TermPrinter lets(&tm, nullptr, "", "", false, nullptr);
    SmtLib1TermPrinter v1(&tm, nullptr, "", "");
    struct Op {
        const char* name;
        std::function<void(std::ostream&)> run;
        std::size_t min_bytes;
        std::size_t max_bytes;
    };
    const std::size_t n = depth;
    // The bounds are bytes per level of the chain. In the atom form a level costs 4, \"(f \" and
    // the closing bracket, and the outer \"(p x)\" adds 5, giving 4n + 5. The other forms name
    // subterms, so their bounds leave room for labels whose ids grow in length.
    const Op ops[] = {
        {"print_formula defines", [&](std::ostream& o) { defs.print_formula(o, root); }, 30 * n,
         60 * n},
        {"print_formula lets", [&](std::ostream& o) { lets.print_formula(o, root); }, 20 * n,
         50 * n},
        {"print_formula v1", [&](std::ostream& o) { v1.print_formula(o, root); }, 20 * n, 50 * n},
        {"print_term", [&](std::ostream& o) { defs.print_term(o, root, false); }, 20 * n, 50 * n},
        {"print_atom share", [&](std::ostream& o) { defs.print_atom(o, root, true); }, 4 * n,
         4 * n + 10},
        {"print_atom plain", [&](std::ostream& o) { defs.print_atom(o, root, false); }, 4 * n,
         4 * n + 10},
        {"print_terms",
         [&](std::ostream& o) {
             // t is the child of root, and the limits equal those of print_formula with defines:
             // the chain has to be written once for both terms, not twice.
             defs.print_terms(o, {root, t});
         },
         30 * n, 60 * n},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        CountingBuf buf;
        std::ostream out(&buf);
        op.run(out);
        EXPECT_GE(buf.count, op.min_bytes);
        EXPECT_LE(buf.count, op.max_bytes);
    }
    std::ostringstream small;
    defs.print_atom(small, app(p, {app(f, {var("x", i)})}), true);
    EXPECT_EQ("(p (f x))", small.str());
}

TEST_F(Scale, DoublingDagStaysLinear) {
    Term_ const* t = var("x", i);
    SmtLib2TermPrinter p(&tm, nullptr, "", "", true, nullptr);
    std::size_t previous = 0;
    for (int k = 1; k <= 64; ++k) {
        // Each step uses t twice, so as a tree the term would have 2^k leaves, 2^64 at the end.
        // The checks below allow 40 bytes a level instead, both in total and for each single step.
        t = tm.make_plus(t, t);
        std::size_t len = atom(p, t).size();
        EXPECT_LE(len, 40u * k) << k;
        if (k > 1) {
            EXPECT_LE(len, previous + 40) << k;
        }
        previous = len;
    }
    // Cheap terms over leaves and labels alternate with shared ones.
    Term_ const* t1 = tm.make_plus(var("x", i), var("x", i));
    // t1 occurs twice here and is still written out as (+ x x), while t2, one level up, gets the
    // label.
    Term_ const* t2 = tm.make_plus(t1, t1);
    Term_ const* t3 = tm.make_plus(t2, t2);
    EXPECT_EQ("(let ((.def_" + id(t2) + " (+ (+ x x) (+ x x)))) (+ .def_" + id(t2) + " .def_" +
                  id(t2) + "))",
              atom(p, t3));
}

TEST_F(Scale, LogLinesUseTheCompactFormAndNeverThrow) {
    install_smtlib_term_log_printer();
    Symbol const* f = fun("f", {i}, i);
    Term_ const* fx = app(f, {var("x y", i)});
    // fx is used on both sides, which gives it a label, and the negative numeral has to appear as
    // (- 2).
    Term_ const* t = tm.make_equal(fx, tm.make_plus(fx, tm.make_number(QNumber(-2))));
    std::ostringstream out;
    out << outterm(&tm, t);
    EXPECT_EQ("(let ((.def_" + id(fx) + " (f |x y|))) (= .def_" + id(fx) + " (+ .def_" + id(fx) +
                  " (- 2))))",
              out.str());
    // A name without a readable form logs in the internal form.
    Term_ const* odd = var("a\\", i);
    std::ostringstream fallback;
    fallback << outterm(&tm, odd);
    EXPECT_EQ("a\\", fallback.str());
    // The log printer is global state, so it is reset for the tests that follow. The checks above
    // are EXPECTs, which do not return early and so cannot skip this line.
    set_term_log_printer(nullptr);
}

}  // namespace
}  // namespace tarn
