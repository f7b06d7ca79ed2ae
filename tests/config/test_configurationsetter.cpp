/*
 * Takes settings through their whole cycle: options are declared in a parser, given by
 * configuration text, by set_option or by command line arguments, written into a Configuration by
 * update_config, and printed again by dump. Each setting carries a priority, and the smaller
 * number wins. Text entries also belong to a section, and a named section counts only while it is
 * the active one. Bad entries in the text are collected into one warning after the good ones are
 * applied, whereas a value out of range is an error that leaves the record alone. The last test
 * closes the circle by loading dumps back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <sstream>

#include "config/configurationsetter.h"

namespace tarn {
namespace {

// Opens the parser to the tests and turns the exceptions of update_config into text. Each of the
// two update helpers catches one exception type; anything else escapes and fails the test.
class Setter : public ConfigurationSetter {
  public:
    using ConfigurationSetter::parser;

    explicit Setter(bool declare = true) {
        if (declare) {
            initialize_options();
        }
    }
    // Text is loaded at priority 2 by default, so the settings that the tests give with priority 0
    // or 1 win over it.
    void load_text(const std::string& text, int priority = 2) {
        std::istringstream in(text);
        load(in, priority);
    }
    // The warning text of update_config, or "" when it threw nothing.
    std::string update(Configuration* c) {
        try {
            update_config(c);
        } catch (const warning& w) {
            return w.get_msg();
        }
        return "";
    }
    std::string error_of_update(Configuration* c) {
        try {
            update_config(c);
        } catch (const OptionParser::error& e) {
            return e.get_msg();
        }
        return "";
    }
};

// A setter of its own does the printing, so the text depends on the record alone and not on what
// was set in the Setter under test.
std::string dump_text(const Configuration& c, const std::string& section = "") {
    std::ostringstream out;
    ConfigurationSetter().dump(&c, out, section);
    return out.str();
}

// An empty text gives no lines, and a last line without a newline still counts.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l);
    }
    return lines;
}

TEST(DeclaredOptionsTest, TableShape) {
    Setter s;
    const std::string titles[] = {"General options:",      "Debug options:", "Printer options:",
                                  "Preprocessor options:", "DPLL options:",  "Theory options:"};
    // Fixed points in the declaration order, counted from 1. Inserting an option shifts the index
    // of all later ones, so the affected numbers here have to move with it.
    const std::pair<const char*, int> spots[] = {
        {"verbosity", 1},
        {"allow_bool_function_args", 9},
        {"debug.api_call_trace", 10},
        {"dpll.restart_strategy", 30},
        {"theory.eq_propagation", 55},
        {"theory.bv.lazydpll.restart_strategy", 95},
        {"theory.bv.div_by_zero_mode", 106},
        {"theory.fp.dpll.glucose_learnt_minimization", 121},
        {"theory.na.div_by_zero_mode", 143}};
    for (const auto& spot : spots) {
        ASSERT_NE(s.parser.get_option(spot.first), nullptr) << spot.first;
        EXPECT_EQ(s.parser.get_option(spot.first)->index, spot.second) << spot.first;
    }
    std::ostringstream help;
    s.parser.print_help(help, "", OPT_ORDER_DECLARATION, OPT_PRINT_TAB);
    int counts[7] = {};
    int total = 0;
    int last_group = 0;
    for (const std::string& line : lines_of(help.str())) {
        // Only lines that start with a blank and a hyphen name an option; the rest are skipped.
        if (line.rfind(" -", 0) != 0) {
            continue;
        }
        // The name runs from position 2 to the first "=" or tab. For a line starting with "
        // -verbosity=" the "=" is at 11, so 9 characters are taken.
        const std::string key = line.substr(2, line.find_first_of("=\t") - 2);
        const Option* opt = s.parser.get_option(key);
        ASSERT_NE(opt, nullptr) << key;
        ++total;
        // Printed in declaration order, the indices must run 1, 2, 3 and so on without a gap.
        EXPECT_EQ(opt->index, total);
        // The group number may not fall, so the options of one group have to be declared next to
        // each other.
        EXPECT_GE(opt->help_group, last_group);
        last_group = opt->help_group;
        ++counts[opt->type];
        EXPECT_FALSE(opt->help.empty()) << key;
    }
    EXPECT_EQ(total, 143);
    EXPECT_EQ(last_group, 6);
    // The four counts add up to 143, the total above, so no option has any other type.
    EXPECT_EQ(counts[OPT_BOOL], 78);
    EXPECT_EQ(counts[OPT_UINT], 56);
    EXPECT_EQ(counts[OPT_FLOAT], 6);
    EXPECT_EQ(counts[OPT_STR], 3);

    std::ostringstream grouped;
    s.parser.print_help(grouped, "", OPT_ORDER_GROUP_NAME, OPT_PRINT_INDENTED);
    // The added newline lets a title on the very first line match the same pattern as the others.
    const std::string grouped_text = "\n" + grouped.str();
    size_t pos = 0;
    for (const std::string& t : titles) {
        // Each search starts at the previous match, so the titles must come in the order of the
        // array. Once one is missing, pos stays npos and the later ones fail too.
        pos = grouped_text.find("\n" + t + "\n", pos);
        EXPECT_NE(pos, std::string::npos) << t;
    }
    EXPECT_EQ(s.parser.get_option_help("theory.fp.dpll.restart_strategy"),
              "\"dpll.restart_strategy\" option for the inner DPLL solver used by FP.");
    EXPECT_EQ(s.parser.get_option_help("theory.bv.lazydpll.ghost_filtering"),
              "\"dpll.ghost_filtering\" option for the inner DPLL solver used by BV in lazy mode.");
}

TEST(ConfigurationFileTest, SectionsAndEntries) {
    Setter s;
    // The text covers the syntax: blanks and a carriage return around an entry are dropped, only
    // the first "=" separates name and value, and a "#" inside a value belongs to the value. "[
    // default ]" leads back to the unnamed section, while "[Default]" is an ordinary section of
    // its own. A header with two names gives its entries to both.
    s.load_text(
        "  # only comments and blanks\n"
        "\t\n"
        "theory.la.split_rat_eq = false\r\n"
        "debug.api_call_trace_filename =  a=b # c \n"
        "[QF_LRA]\n"
        "theory.la.split_rat_eq=true\n"
        "theory.la.delay_alien = true\n"
        "[ default ]\n"
        "dpll.restart_initial = 7\n"
        "[QF_BV, QF_ABV]\n"
        "dpll.restart_initial = 9\n"
        "[Default]\n"
        "verbosity = 3\n");
    s.load_text("random_seed = 5\n");  // a new load starts in the unnamed section

    Configuration c;
    EXPECT_EQ(s.update(&c), "");
    EXPECT_FALSE(c.theory.la.split_rat_eq);
    EXPECT_EQ(c.debug.api_call_trace_filename, "a=b # c");
    // The 7 was given under "[ default ]" and applies without an active section. The 3 under
    // "[Default]" does not, so verbosity stays 0.
    EXPECT_EQ(c.dpll.restart_initial, 7);
    EXPECT_EQ(c.verbosity, 0);
    EXPECT_EQ(c.random_seed, 5);

    // The logic's section applies after the unnamed one and wins at equal priority.
    s.set_active_config("QF_LRA");
    EXPECT_EQ(s.update(&c), "");
    EXPECT_TRUE(c.theory.la.split_rat_eq);

    s.set_active_config("QF_ABV");
    // The record is new but the setter is not: whatever the parser still holds from QF_LRA reaches
    // this record too.
    Configuration d;
    EXPECT_EQ(s.update(&d), "");
    // The unnamed section gives 7 first, then the section shared by QF_BV and QF_ABV gives 9.
    EXPECT_EQ(d.dpll.restart_initial, 9);
    EXPECT_FALSE(d.theory.la.split_rat_eq);  // the unnamed section applies again
    EXPECT_TRUE(d.theory.la.delay_alien);    // the parser keeps what QF_LRA alone set

    s.set_active_config("Default");
    EXPECT_EQ(s.update(&d), "");
    EXPECT_EQ(d.verbosity, 3);

    // A setting of smaller priority number beats every section.
    s.set_option("dpll.restart_initial", "11", 1);
    s.set_active_config("QF_BV");
    EXPECT_EQ(s.update(&d), "");
    // Priority 1 holds against the 9 that QF_BV gives at priority 2.
    EXPECT_EQ(d.dpll.restart_initial, 11);

    s.set_active_config("QF_NONE");  // an absent section adds nothing
    EXPECT_EQ(s.update(&d), "");
}

TEST(ConfigurationFileTest, MalformedHeaders) {
    // Refused are a missing bracket, an empty name anywhere in the list, and text after the
    // closing bracket, even if it looks like a comment.
    const char* bad[] = {"[", "[]", "[  ]", "[a,]", "[,a]", "[a,,b]", "[QF_LRA] # x", "[a"};
    for (const char* line : bad) {
        Setter s;
        try {
            // Unlike a bad entry, a bad header stops the load at once. The blanks around the line
            // are there to show that the message quotes it trimmed.
            s.load_text(std::string("verbosity = 2\n   ") + line + "  \nverbosity = 4\n");
            FAIL() << line;
        } catch (const OptionParser::error& e) {
            EXPECT_EQ(e.get_msg(),
                      std::string("bad format of configuration file: ") + line + ", value: ");
        }
        Configuration c;
        EXPECT_EQ(s.update(&c), "");
        EXPECT_EQ(c.verbosity, 2);  // entries before the bad line stay, later ones are lost
    }
}

TEST(ConfigurationFileTest, BadEntriesBecomeOneWarning) {
    Setter s;
    // A line without "=" counts as a name with an empty value, and "= 3" as an empty name with the
    // value 3. Nothing is reported while loading; the errors come with the update, those of the
    // unnamed section before those of the active one.
    s.load_text("no_such.option = 1\nverbosity = 2\n= 3\ntheory.la.enabled = 1\nstandalone\n");
    s.load_text("[QF_UF]\ntheory.euf.dyn_ack = x\n");
    s.set_active_config("QF_UF");
    Configuration c;
    EXPECT_EQ(s.update(&c),
              "5 error(s) while parsing the configuration file:\n"
              "unknown option: no_such.option, value: 1\n"
              "unknown option: , value: 3\n"
              "bad value for option: theory.la.enabled, value: 1\n"
              "unknown option: standalone, value: \n"
              "bad value for option: theory.euf.dyn_ack, value: x");
    EXPECT_EQ(c.verbosity, 2);  // every good entry is applied first
}

TEST(ConfigurationFileTest, DefaultTextAddsNothing) {
    Setter s;
    s.load_default();
    Configuration c;
    EXPECT_EQ(s.update(&c), "");
    EXPECT_EQ(dump_text(c), dump_text(Configuration()));
    hsh::HashSet<std::string> given;
    s.parser.get_options_set(given);
    // Stronger than comparing the dumps: an entry that merely repeated a default would leave the
    // dump equal but would count here.
    EXPECT_EQ(given.size(), 0u);
}

// Some settings follow from others when the record is filled, and the three flags are the values
// expected afterwards.
TEST(UpdateConfigTest, ForcedSettings) {
    struct Case {
        std::string text;
        bool proof;
        bool toplevel;
        bool store_tlemmas;
    };
    // Interpolation turns proof generation on and top-level propagation off, even against explicit
    // entries. Core modes 1, 2 and 3 all turn the propagation off; mode 1 also turns proofs on,
    // and mode 2 stores theory lemmas unless the text says false.
    const Case cases[] = {
        {"", false, true, false},
        {"interpolation = true\nproof_generation = false\n"
         "preprocessor.toplevel_propagation = true\n",
         true, false, false},
        {"interpolation = false\n", false, true, false},
        {"bool_model_generation = true\n", false, false, false},
        {"unsat_core_generation = 1\n", true, false, false},
        {"unsat_core_generation = 2\n", false, false, true},
        {"unsat_core_generation = 2\ndpll.store_tlemmas = false\n", false, false, false},
        {"unsat_core_generation = 3\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Setter s;
        s.load_text(c.text);
        Configuration r;
        EXPECT_EQ(s.update(&r), "");
        EXPECT_EQ(r.proof_generation, c.proof);
        EXPECT_EQ(r.preprocessor.toplevel_propagation, c.toplevel);
        EXPECT_EQ(r.dpll.store_tlemmas, c.store_tlemmas);
    }
}

// Here the update itself succeeds, and the finished record is then asked whether its settings fit
// together. The message names the option to change.
TEST(UpdateConfigTest, UnsupportedCombinationsNameTheMissingOption) {
    struct Case {
        std::string text;
        std::string needs;  // a part of the message; empty: usable
    };
    // Defaults take part in a conflict: turning off debug.term_simplifications is refused on its
    // own, because preprocessor.simplification starts at 55 and not at 0. Mode 0 of theory.fp is
    // usable once either the BV combination or the BV theory is off.
    const Case cases[] = {
        {"", ""},
        {"dpll.preprocessor.mode = 1\n", ""},
        {"dpll.preprocessor.mode = 2\nunsat_core_generation = 1\n",
         "unsat cores need -dpll.preprocessor.mode=0 or -unsat_core_generation=3"},
        {"dpll.preprocessor.mode = 1\nunsat_core_generation = 3\n", ""},
        {"dpll.preprocessor.mode = 1\ninterpolation = true\n",
         "interpolants need -dpll.preprocessor.mode=0"},
        {"dpll.preprocessor.mode = 1\nproof_generation = true\n",
         "-proof_generation needs -dpll.preprocessor.mode=0"},
        {"theory.fp.mode = 0\n", "needs -theory.fp.bv_combination_enabled=false"},
        {"theory.fp.mode = 0\ntheory.fp.bv_combination_enabled = false\n", ""},
        {"theory.fp.mode = 0\ntheory.bv.enabled = false\n", ""},
        {"theory.fp.mode = 2\n", ""},
        {"debug.term_simplifications = false\n", "needs -preprocessor.simplification=0"},
        {"debug.term_simplifications = false\npreprocessor.simplification = 1\n",
         "needs -preprocessor.simplification=0"},
        {"debug.term_simplifications = false\npreprocessor.simplification = 0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Setter s;
        s.load_text(c.text);
        Configuration r;
        EXPECT_EQ(s.update(&r), "");
        const std::string msg = r.unsupported_combination();
        // The empty case needs its own comparison, since searching for an empty text succeeds in
        // any message.
        if (c.needs.empty()) {
            EXPECT_EQ(msg, "");
        } else {
            EXPECT_NE(msg.find(c.needs), std::string::npos) << msg;
        }
    }
}

// Everything after keep_settings() is undone: the seed goes from 9 back to 7 and the BV
// combination is on again. The choice of the active section is undone too, which is why the mode 0
// from QF_FP does not appear.
TEST(UpdateConfigTest, RestoreGoesBackToTheKeptSettings) {
    Setter s;
    s.load_text("[QF_FP]\ntheory.fp.mode = 0\n");
    s.set_option("random_seed", "7", 1);
    s.keep_settings();
    s.set_option("random_seed", "9", 1);
    s.set_option("theory.fp.bv_combination_enabled", "false", 1);
    s.set_active_config("QF_FP");
    s.restore_settings();
    Configuration r;
    EXPECT_EQ(s.update(&r), "");
    EXPECT_EQ(r.random_seed, 7);
    EXPECT_EQ(r.theory.fp.mode, 1);
    EXPECT_TRUE(r.theory.fp.bv_combination_enabled);
}

// A setting is refused by the call that gives it: a value out of range or an unusable
// combination leaves the parser and the record as they were.
TEST(UpdateConfigTest, TryOptionStoresOnlyUsableSettings) {
    struct Case {
        std::string key;
        std::string value;
        std::string error;  // a part of the message; empty: accepted
    };
    const Case cases[] = {
        {"theory.fp.mode", "0", "needs -theory.fp.bv_combination_enabled=false"},
        {"theory.fp.mode", "5", "invalid value for option theory.fp.mode"},
        {"theory.fp.mode", "x", "bad value for option"},
        {"no_such_key", "1", "unknown option"},
        {"theory.fp.mode", "2", ""},
    };
    // Each case runs in both ways, with a fresh setter and record every time, so no case sees the
    // setting of another.
    for (bool whole : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key + "=" + c.value + (whole ? " whole" : " alone"));
            Setter s;
            // The trial applies the active section; its entries are not kept by it.
            s.load_text("[L]\nrandom_seed = 5\n");
            s.set_active_config("L");
            Configuration r;
            std::string error;
            try {
                s.try_option(c.key, c.value, 1, &r, whole);
            } catch (const Exception& e) {
                error = e.get_msg();
            }
            // An accepted value reaches the record at once only when the option is applied alone.
            // With whole set, the record keeps its 1 and the value arrives with the next update.
            EXPECT_EQ(r.theory.fp.mode, c.error.empty() && !whole ? 2 : 1);
            if (c.error.empty()) {
                EXPECT_EQ(error, "");
            } else {
                EXPECT_NE(error.find(c.error), std::string::npos) << error;
            }
            // With the section switched off, the seed has to be the default again and not 5. An
            // entry that the trial had left in the parser would still show up here.
            s.set_active_config("");
            Configuration later;
            EXPECT_EQ(s.update(&later), "");
            EXPECT_EQ(later.theory.fp.mode, c.error.empty() ? 2 : 1);
            EXPECT_EQ(later.random_seed, 91648253);
        }
    }
}

// Applied alone, an option keeps the settings that options copied after it force, and a
// stronger source keeps its value.
TEST(UpdateConfigTest, TryOptionAlone) {
    Setter s;
    s.set_option("theory.arr.mode", "2", 0);
    Configuration r;
    r.interpolation = true;
    r.proof_generation = true;
    // Interpolation is on in the record, so the forced proof generation stays true in spite of the
    // accepted setting.
    s.try_option("proof_generation", "false", 1, &r, false);
    EXPECT_TRUE(r.proof_generation);
    r.theory.arr.mode = 1;
    // The parser holds 2 at priority 0, so the new 0 at priority 1 loses. The record keeps the 1
    // written by hand: neither of the two values is copied.
    s.try_option("theory.arr.mode", "0", 1, &r, false);
    EXPECT_EQ(r.theory.arr.mode, 1);
    // Core mode 2 turns the storing of theory lemmas on, and the explicit false that follows turns
    // it off again.
    s.try_option("unsat_core_generation", "2", 1, &r, false);
    EXPECT_TRUE(r.dpll.store_tlemmas);
    s.try_option("dpll.store_tlemmas", "false", 1, &r, false);
    EXPECT_FALSE(r.dpll.store_tlemmas);
}

TEST(UpdateConfigTest, RangeErrorsLeaveTheRecordUnchanged) {
    struct Case {
        std::string key;
        std::string value;
        std::string shown;  // value text in the message
    };
    // 2147483648 and 4294967295 fit an unsigned option but not a signed 32-bit field, where they
    // would turn negative. The same limit holds for verbosity, although it is dumped as unsigned.
    // Other rows lie just past an accepted limit, such as 64 where 63 is allowed.
    const Case cases[] = {
        {"random_seed", "0", "0"},
        {"random_seed", "4294967295", "4294967295"},
        {"unsat_core_generation", "4", "4"},
        {"theory.fp.dpll.restart_strategy", "4", "4"},
        {"dpll.branching_random_frequency", "1.01", "1.01"},
        {"theory.bv.lazydpll.branching_random_frequency", "2", "2"},
        {"dpll.preprocessor.elimination_phase", "0", "0"},
        {"preprocessor.ite_minimization_call_limit", "2147483648", "2147483648"},
        {"preprocessor.simplification", "64", "64"},
        {"theory.euf.dyn_ack", "4294967295", "4294967295"},
        {"verbosity", "3000000000", "3000000000"},
        {"theory.na.div_by_zero_mode", "2", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + "=" + c.value);
        Setter s;
        // Options applied before and after the bad one in copy order.
        s.set_option("debug.api_call_trace", "1", 0);
        s.set_option("theory.na.nta_eager", "false", 0);
        s.set_option(c.key, c.value, 0);
        Configuration r;
        const std::string before = dump_text(r);
        EXPECT_EQ(s.error_of_update(&r),
                  "invalid value for option " + c.key + ": " + c.key + ", value: " + c.shown);
        EXPECT_EQ(dump_text(r), before);
        EXPECT_EQ(r.unsat_core_generation, 0);
        EXPECT_TRUE(r.preprocessor.toplevel_propagation);
    }

    // Limits of the accepted ranges.
    Setter s;
    // The limits themselves are accepted: 1.0 where 1.01 was refused, and 63 where 64 was refused.
    s.load_text(
        "dpll.branching_random_frequency = 1.0\nrandom_seed = 2147483647\n"
        "theory.fp.interpolation_mode = 5\npreprocessor.simplification = 63\n");
    Configuration r;
    EXPECT_EQ(s.update(&r), "");
    EXPECT_EQ(r.dpll.branching_random_frequency, 1.0);
    EXPECT_EQ(r.random_seed, 2147483647);
    EXPECT_EQ(r.theory.fp.interpolation_mode, 5);
}

TEST(UpdateConfigTest, CommandLineSeedZero) {
    Setter s;
    const char* argv[] = {"tarnsol", "-random_seed=0"};
    std::vector<std::string> rest;
    // Parsing the command line accepts the 0, as it is a well-formed number; the range is checked
    // only by the update.
    s.parser.parse_args(2, argv, rest, 0);
    Configuration r;
    EXPECT_EQ(s.error_of_update(&r), "invalid value for option random_seed: random_seed, value: 0");
}

// With both an unknown entry and a value out of range, the error is thrown and the warning is not.
TEST(UpdateConfigTest, RangeErrorWinsOverWarning) {
    Setter s;
    s.load_text("bogus = 1\n");
    s.set_option("theory.arr.mode", "3", 0);
    Configuration r;
    EXPECT_EQ(s.error_of_update(&r),
              "invalid value for option theory.arr.mode: theory.arr.mode, value: 3");
}

TEST(UpdateConfigTest, LogSections) {
    // "ALL" alone stands for an empty list, but beside other names it is kept like any name.
    // Otherwise the text is split at each comma with nothing trimmed or dropped, so "DPLL," gives
    // two names and an empty text gives one empty name.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"ALL", {}},
        {"ALL,DPLL", {"ALL", "DPLL"}},
        {"DPLL,,EUF", {"DPLL", "", "EUF"}},
        {"DPLL,", {"DPLL", ""}},
        {" DPLL", {" DPLL"}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        Setter s;
        s.set_option("debug.log_sections", c.first, 0);
        Configuration r;
        // The old name must be gone afterwards: the list is replaced, not extended.
        r.debug.log_sections = {"old"};
        EXPECT_EQ(s.update(&r), "");
        EXPECT_EQ(r.debug.log_sections, c.second) << c.first;
    }
}

// An update writes only the options that were given. The 99 differs from the default of 10, so
// resetting the field would be noticed.
TEST(UpdateConfigTest, UnsetOptionsKeepFields) {
    Setter s;
    Configuration r;
    r.theory.la.lazy_expl_threshold = 99;
    r.verbosity = 4;
    s.set_option("verbosity", "1", 0);
    EXPECT_EQ(s.update(&r), "");
    EXPECT_EQ(r.theory.la.lazy_expl_threshold, 99);
    EXPECT_EQ(r.verbosity, 1);
}

TEST(UpdateConfigTest, OptionsTheDumpOmitsStillApply) {
    Setter s;
    s.load_text(
        "theory.la.interpolation_laz_split_mixed_eq = false\ntheory.euf.low_priority = true\n"
        "theory.na.div_by_zero_mode = 0\n");
    Configuration r;
    EXPECT_EQ(s.update(&r), "");
    EXPECT_FALSE(r.theory.la.interpolation_laz_split_mixed_eq);
    EXPECT_TRUE(r.theory.euf.low_priority);
    EXPECT_EQ(r.theory.na.div_by_zero_mode, 0);
}

TEST(DumpTest, DefaultRecord) {
    const std::string text = dump_text(Configuration());
    const std::vector<std::string> lines = lines_of(text);
    // These are the 143 declared options without the three checked as absent below.
    ASSERT_EQ(lines.size(), 140u);
    EXPECT_EQ(lines.front(), "verbosity = 0");
    EXPECT_EQ(lines.back(), "theory.na.nta_eager = true");
    for (const char* expected :
         {"random_seed = 91648253", "preprocessor.simplification = 55",
          "theory.fp.bit_blast_mode = 2", "theory.fp.dpll.restart_strategy = 3",
          "theory.bv.lazydpll.branching_random_frequency = 0",
          "debug.log_sections = ", "dpll.branching_random_frequency = 0.001",
          "dpll.restart_geometric_factor = 1.5", "theory.fp.dpll.branching_random_frequency = 0.01",
          "debug.api_call_trace_filename = ", "theory.fp.dpll.branching_cache_phase = 1",
          "theory.fp.dpll.glucose_var_activity = true", "theory.la.lazy_expl_threshold = 10"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
    for (const char* absent : {"theory.la.interpolation_laz_split_mixed_eq",
                               "theory.euf.low_priority", "theory.na.div_by_zero_mode"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }

    const std::string with_header = dump_text(Configuration(), "QF_LRA");
    EXPECT_EQ(with_header, "[QF_LRA]\n" + text);

    std::ostringstream out;
    const Configuration c;
    ConfigurationSetter().dump(&c, out, "");
    out << true;
    EXPECT_EQ(out.str(), text + "true");  // Booleans stay words for the caller
}

TEST(DumpTest, TypedEntries) {
    // Writes the type of the overload that was called in place of the value, which shows the type
    // each field is handed over with. A field that changed from int to unsigned would change its
    // line here.
    struct Recorder : ConfigurationSetter::ConfigEntryPrinter {
        void operator()(std::ostream& out, const std::string& n, bool) const override {
            out << n << " bool\n";
        }
        void operator()(std::ostream& out, const std::string& n, int) const override {
            out << n << " int\n";
        }
        void operator()(std::ostream& out, const std::string& n, unsigned int) const override {
            out << n << " unsigned\n";
        }
        void operator()(std::ostream& out, const std::string& n, double) const override {
            out << n << " double\n";
        }
        void operator()(std::ostream& out, const std::string& n,
                        const std::string& v) const override {
            out << n << " string " << v << "\n";
        }
    };
    Configuration c;
    // An empty list is printed as "ALL", the counterpart of reading "ALL" into an empty list. That
    // keeps it apart from a list with one empty name, which is printed as an empty value.
    c.debug.log_sections = {};
    std::ostringstream out;
    ConfigurationSetter().dump(&c, out, Recorder());
    const std::string text = out.str();
    for (const char* expected :
         {"verbosity unsigned\n", "random_seed int\n", "theory.euf.dyn_ack_threshold unsigned\n",
          "theory.euf.dyn_ack_limit unsigned\n", "theory.la.lazy_expl_threshold unsigned\n",
          "theory.euf.dyn_ack int\n", "dpll.restart_geometric_factor double\n",
          "theory.fp.dpll.branching_random_frequency double\n", "debug.log_sections string ALL\n",
          "printer.defines_prefix string \n", "theory.fp.enabled bool\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

// Reloading a dump through a configuration file gives back the same record, for random
// settings of every dumped option.
TEST(DumpTest, ReloadsToAnEqualRecord) {
    // The seed is fixed and the raw generator output is used, so every run tries the same 25
    // rounds.
    std::mt19937 rng(12345);
    const std::string pool_strings[] = {"", "trace.smt2", "x_", "a#b"};
    const std::string pool_sections[] = {"", "ALL", "DPLL,EUF", "ALL,LA", ",", "DPLL,,EUF"};
    // 0.00001 and 1000000 are values that a stream prints with an exponent by default, which the
    // check for 'e' below rules out.
    const std::string pool_floats[] = {"0",   "1",       "0.5",  "0.00001", "0.123456789",
                                       "1.0", "1000000", "3.25", ".75"};
    const std::string pool_uints[] = {"0", "1", "2", "3", "4", "5", "63", "2147483647", "17"};

    for (int round = 0; round < 25; ++round) {
        Setter s;
        Configuration scratch;
        std::map<std::string, std::pair<OptionType, std::string>> given;
        // The names come from the default dump, so exactly the dumped options are tried.
        for (const std::string& line : lines_of(dump_text(Configuration()))) {
            const std::string key = line.substr(0, line.find(" = "));
            OptionType type = OPT_FLAG;
            ASSERT_TRUE(s.parser.has_option(key, &type)) << key;
            std::string value;
            switch (type) {
                case OPT_BOOL:
                    value = rng() % 2 ? "true" : "false";
                    break;
                case OPT_UINT:
                    value = pool_uints[rng() % 9];
                    break;
                case OPT_FLOAT:
                    value = pool_floats[rng() % 9];
                    break;
                default:
                    value = key == "debug.log_sections" ? pool_sections[rng() % 6]
                                                        : pool_strings[rng() % 4];
            }
            s.set_option(key, value, 0);
            // Trying each option as soon as it is set shows which one is out of range. The default
            // from the dump line then replaces it, so the next option starts from settings that
            // pass. The scratch record only receives these trials.
            if (!s.error_of_update(&scratch).empty()) {
                value = line.substr(line.find(" = ") + 3);  // out of range: keep the default
                s.set_option(key, value, 0);
            }
            given[key] = {type, value};
        }
        Configuration first;
        ASSERT_EQ(s.update(&first), "");
        const std::string text = dump_text(first);

        // Every option reached its field.
        for (const std::string& line : lines_of(text)) {
            const std::string key = line.substr(0, line.find(" = "));
            const std::string value = line.substr(line.find(" = ") + 3);
            const auto& set = given.at(key);
            // Forcing can only turn proof generation on and top-level propagation off.
            if ((key == "proof_generation" && set.second == "false") ||
                (key == "preprocessor.toplevel_propagation" && set.second == "true")) {
                continue;
            }
            if (set.first == OPT_FLOAT) {
                EXPECT_EQ(value.find('e'), std::string::npos) << line;
                // Compared as floats, since the spelling may differ: ".75" and "0.75" are the same
                // value.
                EXPECT_EQ(std::stof(value), std::stof(set.second)) << line;
            } else {
                EXPECT_EQ(value, set.second) << line;
            }
        }

        // A second setter makes sure that the values can only come from the text.
        Setter reader;
        reader.load_text(text);
        Configuration second;
        ASSERT_EQ(reader.update(&second), "");
        // The forced settings are already in the text, so forcing them again on reload changes
        // nothing.
        ASSERT_EQ(dump_text(second), text);
        EXPECT_EQ(second.debug.log_sections, first.debug.log_sections);
        // Exact equality: the text has to carry enough digits to give back the same stored value.
        EXPECT_EQ(second.dpll.restart_geometric_factor, first.dpll.restart_geometric_factor);
        EXPECT_EQ(second.theory.fp.bv.lazydpll.branching_random_frequency,
                  first.theory.fp.bv.lazydpll.branching_random_frequency);
    }

    // The default record reloads to the same text; its one empty log section survives.
    Setter reader;
    reader.load_text(dump_text(Configuration()));
    Configuration reloaded;
    ASSERT_EQ(reader.update(&reloaded), "");
    EXPECT_EQ(dump_text(reloaded), dump_text(Configuration()));
    EXPECT_EQ(reloaded.debug.log_sections, std::vector<std::string>{""});
}

}  // namespace
}  // namespace tarn
