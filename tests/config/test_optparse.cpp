/*
 * Exercises OptionParser from single value texts up to whole command lines, help output and config
 * files, mostly by feeding it text and reading the result back through the typed getters. Options
 * are registered first and parsed afterwards, because an unregistered name is an error or, in the
 * tolerant mode, a leftover word. The larger tables run under SCOPED_TRACE, so a failure names its
 * row. The helpers run_args and help_of turn an exception or a stream into a string that can be
 * compared whole, and the OptionFileTest fixture writes config texts to disk for a parser with two
 * options.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "config/optparse.h"

namespace tarn {
namespace {

// One row feeds `text` to an option of the given type. `stored` is a double because that holds a
// bool, a float and any 32-bit integer exactly; it is not looked at when `accepted` is false.
struct ValueCase {
    OptionType type;
    std::string text;
    bool accepted;
    double stored;  // bool/int/float value expected after acceptance
};

TEST(OptionParserTest, ValueTextsByType) {
    // A lone "-" or "." is accepted as zero, while the empty text is refused for numbers. Type 9
    // lies outside the types the switch below handles, and its option takes the text as it comes.
    const ValueCase cases[] = {
        {OPT_BOOL, "true", true, 1},
        {OPT_BOOL, "false", true, 0},
        {OPT_BOOL, "TRUE", false, 0},  // only the command line lower-cases
        {OPT_BOOL, "1", false, 0},
        {OPT_BOOL, "", false, 0},
        {OPT_UINT, "0", true, 0},
        {OPT_UINT, "007", true, 7},
        {OPT_UINT, "2147483647", true, 2147483647},
        {OPT_UINT, "4294967295", true, -1},  // 32 bits read back as a signed int
        {OPT_UINT, "4294967296", false, 0},  // does not fit 32 bits: refused, not wrapped
        {OPT_UINT, "99999999999999999999999", false, 0},
        {OPT_UINT, "-1", false, 0},
        {OPT_UINT, "+5", false, 0},
        {OPT_UINT, "1a", false, 0},
        {OPT_UINT, "", false, 0},
        {OPT_INT, "-12", true, -12},
        {OPT_INT, "-", true, 0},
        {OPT_INT, "-2147483648", true, -2147483648.0},
        {OPT_INT, "2147483648", false, 0},
        {OPT_INT, "1-2", false, 0},
        {OPT_INT, "+5", false, 0},
        {OPT_INT, "--1", false, 0},
        {OPT_FLOAT, "0.5", true, 0.5},
        {OPT_FLOAT, "5.", true, 5},
        {OPT_FLOAT, ".25", true, 0.25},
        {OPT_FLOAT, ".", true, 0},
        {OPT_FLOAT, "0.1", true, static_cast<float>(0.1)},
        {OPT_FLOAT, "1e5", false, 0},
        {OPT_FLOAT, "-1.0", false, 0},
        {OPT_FLOAT, "1.2.3", false, 0},
        {OPT_FLOAT, "", false, 0},
        {OPT_FLOAT, "1" + std::string(60, '0'), false, 0},  // beyond single precision
        {OPT_FLAG, "", true, 0},
        {OPT_FLAG, "x", false, 0},
        {static_cast<OptionType>(9), "anything", true, 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "'");
        // A new parser for each row keeps a value set by one row from making the next look
        // accepted. The boolean style plays no part, since parse_option is called directly.
        OptionParser p(OPT_BOOL_EXPLICIT, false);
        p.add_option("o", c.type, "");
        if (!c.accepted) {
            // Catching by hand lets the message be compared as well as the exception type. FAIL
            // returns from the test function, so the first wrongly accepted row ends the whole
            // table.
            try {
                p.parse_option("o", c.text, 0);
                FAIL() << "accepted";
            } catch (const OptionParser::error& e) {
                EXPECT_EQ(e.get_msg(), "bad value for option: o, value: " + c.text);
            }
            // A refused text must leave the option unset.
            EXPECT_FALSE(p.get_flag_option("o"));
            continue;
        }
        p.parse_option("o", c.text, 0);
        // For these options get_flag_option tells whether a value was set, not what it is: after
        // "false" it is true, while get_bool_option delivers false.
        EXPECT_TRUE(p.get_flag_option("o"));
        bool b = false;
        int i = 0;
        float f = 0;
        switch (c.type) {
            case OPT_BOOL:
                ASSERT_TRUE(p.get_bool_option("o", b));
                EXPECT_EQ(b, c.stored != 0);
                break;
            case OPT_UINT:
            case OPT_INT:
                ASSERT_TRUE(p.get_int_option("o", i));
                EXPECT_EQ(i, static_cast<int>(c.stored));
                break;
            case OPT_FLOAT:
                ASSERT_TRUE(p.get_float_option("o", f));
                // Both sides are single precision, so exact comparison works. The double 0.1
                // differs from the float nearest to 0.1 and would not compare equal without the
                // cast.
                EXPECT_EQ(f, static_cast<float>(c.stored));
                break;
            // Flags and the unknown type have no value to compare here; being set is all that is
            // checked.
            default:
                break;
        }
    }
}

TEST(OptionParserTest, StringsAndEnumerations) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    p.add_option("s", OPT_STR, "");
    p.add_option("e", OPT_ENUM, "");
    // The marker text shows that a getter returning false leaves its output argument alone.
    std::string s = "untouched";
    EXPECT_FALSE(p.get_str_option("s", s));
    EXPECT_EQ(s, "untouched");
    // The empty text is a real value for a string option: the getter now returns true, which keeps
    // "set to empty" apart from "not set".
    p.parse_option("s", "", 0);
    ASSERT_TRUE(p.get_str_option("s", s));
    EXPECT_EQ(s, "");
    p.parse_option("s", "a b=c", 0);
    p.get_str_option("s", s);
    EXPECT_EQ(s, "a b=c");

    // An enumeration without values accepts nothing.
    EXPECT_THROW(p.parse_option("e", "fast", 0), OptionParser::error);
    EXPECT_TRUE(p.add_enum_value("e", "fast", 2, "quick"));
    // The duplicate is refused and the first entry kept, which is why the value read below is 2
    // and not 3.
    EXPECT_FALSE(p.add_enum_value("e", "fast", 3, "again"));
    // Values can be added neither to an option of another type nor to a name that is not
    // registered.
    EXPECT_FALSE(p.add_enum_value("s", "x", 1, ""));
    EXPECT_FALSE(p.add_enum_value("missing", "x", 1, ""));
    p.parse_option("e", "fast", 0);
    int v = 0;
    ASSERT_TRUE(p.get_int_option("e", v));
    EXPECT_EQ(v, 2);
    EXPECT_THROW(p.parse_option("e", "slow", 0), OptionParser::error);

    // Copies of an option are deep.
    Option copy = *p.get_option("e");
    // The parser drops its options here, so the help text read through `copy` afterwards must
    // belong to the copy itself.
    p.reset();
    EXPECT_EQ(copy.enum_values.at("fast").help, "quick");
}

// A smaller number is a stronger priority, and a setting is stored when its number is less than or
// equal to the stored one. Traced: 1 at priority 2 is stored, 2 at 3 is not, 3 at 2 replaces it, 4
// at 0 replaces that, and 5 at 1 is dropped.
TEST(OptionParserTest, PriorityRule) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    p.add_option("n", OPT_UINT, "");
    int v = 0;
    p.parse_option("n", "1", 2);
    p.parse_option("n", "2", 3);  // weaker: checked, not stored
    p.get_int_option("n", v);
    EXPECT_EQ(v, 1);
    EXPECT_THROW(p.parse_option("n", "x", 3), OptionParser::error);  // still checked
    p.parse_option("n", "3", 2);                                     // equal: later wins
    p.get_int_option("n", v);
    EXPECT_EQ(v, 3);
    p.parse_option("n", "4", 0);
    p.parse_option("n", "5", 1);
    p.get_int_option("n", v);
    EXPECT_EQ(v, 4);
    // The dropped setting must not touch the recorded priority either; if it became 1, a later
    // setting at 1 would replace the stronger value.
    EXPECT_EQ(p.get_option("n")->priority, 0);

    // The error carries its parts separately besides the joined message. The command-line part
    // stays empty because parse_option was called directly and not through parse_args.
    try {
        p.parse_option("nope", "3", 0);
        FAIL();
    } catch (const OptionParser::error& e) {
        EXPECT_EQ(e.get_msg(), "unknown option: nope, value: 3");
        EXPECT_EQ(e.option, "nope");
        EXPECT_EQ(e.value, "3");
        EXPECT_EQ(e.cmdline, "");
    }
}

TEST(OptionParserTest, Registry) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    EXPECT_TRUE(p.add_option("a", OPT_UINT, "first"));
    // The second registration changes nothing: the type and help text read back below are still
    // those of the first.
    EXPECT_FALSE(p.add_option("a", OPT_BOOL, "second"));
    EXPECT_TRUE(p.add_option("b", OPT_BOOL, ""));
    EXPECT_TRUE(p.del_option("b"));
    EXPECT_FALSE(p.del_option("b"));
    EXPECT_TRUE(p.add_option("c", OPT_FLOAT, ""));
    // Numbers start at 1 and advance on successful registrations: a is 1, the refused duplicate
    // takes none, b is 2 and c is 3 although b is already deleted.
    EXPECT_EQ(p.get_option("a")->index, 1);
    EXPECT_EQ(p.get_option("c")->index, 3);  // numbers are not reused
    // Starts as a type other than the expected one, so the comparison proves that has_option wrote
    // it.
    OptionType t = OPT_STR;
    EXPECT_TRUE(p.has_option("a", &t));
    EXPECT_EQ(t, OPT_UINT);
    EXPECT_FALSE(p.has_option("b", &t));
    EXPECT_EQ(p.get_option_help("a"), "first");
    // An unknown key gives an empty help text, the same as an option registered without help;
    // has_option tells the two apart.
    EXPECT_EQ(p.get_option_help("zz"), "");
    EXPECT_TRUE(p.set_option_help("a", "new"));
    EXPECT_FALSE(p.set_option_help("zz", "new"));
    EXPECT_EQ(p.get_option_help("a"), "new");

    // Options added before any group was named belong to group 0, and new titles are numbered from
    // 1. Naming an existing title selects its old number, so f gets 1 and not 3.
    p.set_cur_help_group("G1");
    p.add_option("d", OPT_STR, "");
    p.set_cur_help_group("G2");
    p.add_option("e", OPT_STR, "");
    p.set_cur_help_group("G1");  // reopens group 1
    p.add_option("f", OPT_STR, "");
    EXPECT_EQ(p.get_option("a")->help_group, 0);
    EXPECT_EQ(p.get_option("d")->help_group, 1);
    EXPECT_EQ(p.get_option("e")->help_group, 2);
    EXPECT_EQ(p.get_option("f")->help_group, 1);

    hsh::HashSet<std::string> given;
    given.insert("old");
    p.parse_option("a", "1", 0);
    p.parse_option("e", "x", 0);
    // The set options are added to what the set already holds: "old" stays and a and e join it,
    // which makes three. Options that were never set, such as c and d, are left out.
    p.get_options_set(given);
    EXPECT_EQ(given.size(), 3u);
    EXPECT_NE(given.find("a"), given.end());
    EXPECT_NE(given.find("e"), given.end());

    // Resetting also restarts the numbering and forgets the current group, so z gets index 1 and
    // group 0 again.
    p.reset();
    EXPECT_FALSE(p.has_option("a"));
    p.add_option("z", OPT_BOOL, "");
    EXPECT_EQ(p.get_option("z")->index, 1);
    EXPECT_EQ(p.get_option("z")->help_group, 0);
}

// Runs parse_args over a whitespace-separated argument list; returns "" or the error text.
std::string run_args(OptionParser& p, const std::string& args, std::vector<std::string>& rest) {
    // The first word takes the place of the program name, which parse_args passes over: it does
    // not show up in `rest`.
    std::vector<std::string> words{"prog"};
    std::istringstream in(args);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    // Pointers are collected only once `words` is complete. Growing that vector moves its strings,
    // which could leave earlier c_str pointers dangling.
    std::vector<const char*> argv;
    for (const std::string& w : words) {
        argv.push_back(w.c_str());
    }
    try {
        p.parse_args(static_cast<int>(argv.size()), argv.data(), rest, 0);
    } catch (const OptionParser::error& e) {
        return e.get_msg();
    }
    return "";
}

// In `state` a dash means that the getter found no value: "b=0 u=- f=0" says that b was set to
// false and u was not set.
struct ArgsCase {
    OptionBoolStyle style;
    std::string args;
    std::string error;
    std::string state;  // "b=<bool> u=<int> f=<flag>" after the call
};

// The explicit style wants -b=TRUE or -b=False, the prefix style -b or -no_b, and the plus-minus
// style +b or -b. In the last one other options start with a plus too, so -u=4 is a format error
// there.
TEST(OptionParserTest, CommandLineStyles) {
    const ArgsCase cases[] = {
        {OPT_BOOL_EXPLICIT, "-b=TRUE -u=3 -f", "", "b=1 u=3 f=1"},
        {OPT_BOOL_EXPLICIT, "-b=False", "", "b=0 u=- f=0"},
        {OPT_BOOL_EXPLICIT, "-b", "bad option format: b, value: , command-line: -b", "b=- u=- f=0"},
        {OPT_BOOL_EXPLICIT, "-b=yes", "bad option format: b, value: yes, command-line: -b=yes",
         "b=- u=- f=0"},
        {OPT_BOOL_EXPLICIT, "-u", "bad option format: u, value: , command-line: -u", "b=- u=- f=0"},
        {OPT_BOOL_EXPLICIT, "-f=x", "bad option format: f, value: x, command-line: -f=x",
         "b=- u=- f=0"},
        {OPT_BOOL_EXPLICIT, "-u=1 -nope=3 -u=2",
         "unknown option: nope, value: 3, command-line: -nope=3", "b=- u=1 f=0"},
        {OPT_BOOL_EXPLICIT, "-", "unknown option: , value: , command-line: -", "b=- u=- f=0"},
        {OPT_BOOL_NO_PREFIX, "-b -u=4", "", "b=1 u=4 f=0"},
        {OPT_BOOL_NO_PREFIX, "-no_b", "", "b=0 u=- f=0"},
        {OPT_BOOL_NO_PREFIX, "-b=1", "bad option format: b, value: 1, command-line: -b=1",
         "b=- u=- f=0"},
        {OPT_BOOL_NO_PREFIX, "-no_f", "bad option format: f, value: , command-line: -no_f",
         "b=- u=- f=0"},
        {OPT_BOOL_PLUS_MINUS, "+b +u=4 +f", "", "b=1 u=4 f=1"},
        {OPT_BOOL_PLUS_MINUS, "-b", "", "b=0 u=- f=0"},
        {OPT_BOOL_PLUS_MINUS, "-u=4", "bad option format: u, value: 4, command-line: -u=4",
         "b=- u=- f=0"},
        {OPT_BOOL_PLUS_MINUS, "+nope", "unknown option: nope, value: , command-line: +nope",
         "b=- u=- f=0"},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + ": " + c.args);
        OptionParser p(c.style, false);
        p.add_option("b", OPT_BOOL, "");
        p.add_option("u", OPT_UINT, "");
        p.add_option("f", OPT_FLAG, "");
        std::vector<std::string> rest;
        // Parsing stops at the first bad argument but keeps what came before: "-u=1 -nope=3 -u=2"
        // leaves u at 1.
        EXPECT_EQ(run_args(p, c.args, rest), c.error);
        bool b = false;
        int u = 0;
        // A getter that returns false is shown as a dash, which keeps an unset option apart from
        // one set to false or 0. The flag has just two states and needs no dash.
        std::string state = "b=" + (p.get_bool_option("b", b) ? std::to_string(b) : "-") +
                            " u=" + (p.get_int_option("u", u) ? std::to_string(u) : "-") +
                            " f=" + std::to_string(p.get_flag_option("f"));
        EXPECT_EQ(state, c.state);
    }
}

TEST(OptionParserTest, CommandLineRestAndNames) {
    // With true as the second argument, words that match no option are gathered in `rest` in their
    // order. With false, as in the styles test, they raise an error.
    OptionParser p(OPT_BOOL_EXPLICIT, true);
    p.add_option("s", OPT_STR, "");
    std::vector<std::string> rest;
    EXPECT_EQ(run_args(p, "a.smt2 -s=a=b +x -unknown=1 -", rest), "");
    EXPECT_EQ(rest, (std::vector<std::string>{"a.smt2", "+x", "-unknown=1", "-"}));
    std::string s;
    p.get_str_option("s", s);
    // The argument was split at its first equals sign, so the second one belongs to the value.
    EXPECT_EQ(s, "a=b");

    // Key and name may differ: the command line matches the name, the rest the key.
    p.add_option("key", "shown", OPT_UINT, "");
    rest.clear();
    // -shown=5 matches the name, while -key=6 matches none and goes to `rest`. The value read
    // through the key is therefore 5.
    EXPECT_EQ(run_args(p, "-shown=5 -key=6", rest), "");
    EXPECT_EQ(rest, (std::vector<std::string>{"-key=6"}));
    int v = 0;
    p.get_int_option("key", v);
    EXPECT_EQ(v, 5);

    OptionParser q(OPT_BOOL_NO_PREFIX, false);
    std::string name;
    std::string value;
    std::string prefix;
    // The leading sign is dropped, the "no_" goes to `prefix`, and the first equals sign ends the
    // name: x, then 1=2.
    q.split_option("-no_x=1=2", name, value, prefix);
    EXPECT_EQ(name + "|" + value + "|" + prefix, "x|1=2|no_");
    // Without the underscore "no" is part of the name. The strings still hold the results of the
    // last call, so this also shows that value and prefix are overwritten with empty text.
    q.split_option("-nox", name, value, prefix);
    EXPECT_EQ(name + "|" + value + "|" + prefix, "nox||");
}

std::string help_of(const OptionParser& p, OptionPrintOrder order, OptionPrintStyle style,
                    const std::string& header = "") {
    // With the default empty header the text starts directly at the first option.
    std::ostringstream out;
    p.print_help(out, header, order, style);
    return out.str();
}

TEST(OptionParserTest, HelpIndentedLayout) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    // Added before any group is named, so it is printed first and without a title.
    p.add_option("early", OPT_FLAG, "");
    p.set_cur_help_group("General options:");
    p.add_option("zeta", OPT_UINT, "A number.");
    // The help text "deprecated" is not printed, and alpha shows just its head. The empty help of
    // early, by contrast, still prints a line of ten blanks. Alpha comes before zeta because names
    // are sorted within a group.
    p.add_option("alpha", OPT_BOOL, "deprecated");
    p.set_cur_help_group("Debug options:");
    p.add_option("mode", OPT_ENUM, "Pick one.");
    // The values are added slow first but listed by name, so fast leads.
    p.add_enum_value("mode", "slow", 0, "careful");
    p.add_enum_value("mode", "fast", 1, "quick");
    // A text of 70 characters still goes out on one line, unbroken and without a trailing blank.
    p.add_option("x", OPT_STR, std::string(70, 'a'));
    // One character more and the text is wrapped word by word. This single word does not fit after
    // the indent, so an otherwise empty indented line comes first, then the word with the blank
    // that follows each wrapped word.
    p.add_option("y", OPT_FLOAT, std::string(71, 'b'));
    const std::string ten(10, ' ');
    EXPECT_EQ(help_of(p, OPT_ORDER_GROUP_NAME, OPT_PRINT_INDENTED, "usage: x"),
              "usage: x\n"
              "\n"
              " -early\n" +
                  ten +
                  "\n"
                  "\n"
                  "General options:\n"
                  " -alpha=BOOL\n"
                  " -zeta=INT\n" +
                  ten +
                  "A number.\n"
                  "\n"
                  "Debug options:\n"
                  " -mode=ENUM\n" +
                  ten + "Pick one.\n" + ten + "Possible values:\n" + ten + "- fast : quick\n" +
                  ten +
                  "- slow : careful\n"
                  " -x=STR\n" +
                  ten + std::string(70, 'a') +
                  "\n"
                  " -y=FLOAT\n" +
                  ten + "\n" + ten + std::string(71, 'b') + " \n");
}

TEST(OptionParserTest, HelpWrapsGreedilyWithTrailingBlanks) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    // 79 characters: the first line ends after "meaning " (68 characters).
    p.add_option("timeout", OPT_UINT,
                 "Set a soft timeout (in milliseconds) for the solver, with 0 meaning no timeout.");
    // Adding "no" and its blank to the first 68 characters would make 71, so "no" opens the second
    // line. Each word keeps its blank, which is why both expected lines end in one.
    const std::string ten(10, ' ');
    EXPECT_EQ(help_of(p, OPT_ORDER_NAME, OPT_PRINT_INDENTED),
              " -timeout=INT\n" + ten +
                  "Set a soft timeout (in milliseconds) for the solver, with 0 meaning \n" + ten +
                  "no timeout. \n");
}

TEST(OptionParserTest, HelpAlignedAndTabLayouts) {
    for (OptionBoolStyle style : {OPT_BOOL_EXPLICIT, OPT_BOOL_NO_PREFIX, OPT_BOOL_PLUS_MINUS}) {
        OptionParser p(style, false);
        p.add_option("abcdef", OPT_UINT, "wide");  // width 10
        p.add_option("b", OPT_BOOL, "flag");
        // The head of a boolean shows how the style spells it. The heads are 8, 8 and 7 characters
        // wide, so 5, 5 and 6 blanks pad them to column 13.
        const std::string bool_head = style == OPT_BOOL_EXPLICIT    ? " -b=BOOL"
                                      : style == OPT_BOOL_NO_PREFIX ? " -[no_]b"
                                                                    : " (+|-)b";
        // Help column 13: the wider head (12 characters) is followed by exactly one blank.
        EXPECT_EQ(
            help_of(p, OPT_ORDER_DECLARATION, OPT_PRINT_ALIGNED),
            " -abcdef=INT wide\n" + bool_head + std::string(13 - bool_head.size(), ' ') + "flag\n");
        // The tab layout puts one tab after each head and does no padding.
        EXPECT_EQ(help_of(p, OPT_ORDER_NAME, OPT_PRINT_TAB),
                  " -abcdef=INT\twide\n" + bool_head + "\tflag\n");
    }
}

TEST(OptionParserTest, HelpOrders) {
    OptionParser p(OPT_BOOL_EXPLICIT, false);
    p.add_option("c", OPT_STR, "");
    p.add_option("b", OPT_UINT, "");
    p.add_option("a", OPT_STR, "");
    p.add_option("d", OPT_UINT, "");
    // In the tab layout each option here takes one line starting with a blank and a sign, so the
    // character at index 2 is its one-letter name.
    auto heads = [&](OptionPrintOrder order) {
        std::istringstream in(help_of(p, order, OPT_PRINT_TAB));
        std::string names;
        for (std::string line; std::getline(in, line);) {
            names += line.substr(2, 1);
        }
        return names;
    };
    EXPECT_EQ(heads(OPT_ORDER_DECLARATION), "cbad");
    EXPECT_EQ(heads(OPT_ORDER_NAME), "abcd");
    // Sorting by type puts the unsigned options b and d before the strings c and a; the second
    // criterion then orders each pair.
    EXPECT_EQ(heads(OPT_ORDER_TYPE_DECLARATION), "bdca");
    EXPECT_EQ(heads(OPT_ORDER_TYPE_NAME), "bdac");

    // A name that is a prefix of another sorts first. The byte 0xE9 is 233 unsigned and follows
    // "a" (97); read as a signed char it would be -23 and come before it.
    Option x("ab", OPT_STR, "", 0, 1);
    Option y("abc", OPT_STR, "", 0, 2);
    Option z("\xe9", OPT_STR, "", 0, 3);
    OptionComparator by_name(OPT_ORDER_NAME);
    EXPECT_TRUE(by_name(&x, &y));
    EXPECT_TRUE(by_name(&y, &z));  // bytes compare unsigned
    // An order outside the enumeration makes any two of these options equal: false both ways,
    // which a sort can still work with.
    OptionComparator bogus(static_cast<OptionPrintOrder>(7));
    EXPECT_FALSE(bogus(&x, &y));
    EXPECT_FALSE(bogus(&y, &x));
}

// GoogleTest builds a new fixture object for each test, so settings do not carry over from one
// test to the next.
class OptionFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        p.add_option("key", OPT_STR, "");
        p.add_option("n", OPT_UINT, "");
    }
    std::string write(const std::string& text) {
        // One file per test process: ctest runs the tests of this fixture in parallel.
        const std::string path =
            ::testing::TempDir() + "optparse_file_" + std::to_string(::getpid()) + ".cfg";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned. Binary mode keeps "\r\n" as written. A second call replaces the
        // same file, so each text must be parsed before the next is written.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string key() const {
        std::string v;
        p.get_str_option("key", v);
        return v;
    }

    OptionParser p{OPT_BOOL_EXPLICIT, false};
};

TEST_F(OptionFileTest, SettingsCommentsAndContinuations) {
    // A comment may be indented, but a # inside a value is part of it. The first equals sign
    // splits the line, and the carriage return is not kept.
    p.parse_config_file(write("  # comment\r\n\r\nkey = a = b # c\r\nn=1\n"), 2);
    EXPECT_EQ(key(), "a = b # c");
    // The backslash continues the setting past the blank line and the comment, and the pieces are
    // joined by a single blank. The last line counts although no newline ends it.
    p.parse_config_file(write("key = first \\\n\n# between\n   second\nn = 2"), 2);
    EXPECT_EQ(key(), "first second");
    int n = 0;
    p.get_int_option("n", n);
    EXPECT_EQ(n, 2);
    // The key held "first second" before, so the empty result proves that the empty value was
    // stored.
    p.parse_config_file(write("key =\n"), 2);
    EXPECT_EQ(key(), "");
}

TEST_F(OptionFileTest, Errors) {
    const std::string path = write("n = 1\nkey = x \\\n  y\nn =\n");
    try {
        p.parse_config_file(path, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg(),
                  "invalid line 4 in config file: " + path + " (bad value for option: n, value: )");
    }
    EXPECT_EQ(key(), "x y");  // settings before the error stay

    const std::string path2 = write("key = 1\n\nno equals \\\nsign here\n");
    try {
        p.parse_config_file(path2, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg(), "invalid line 4 in config file: " + path2);
    }

    // The directory does not exist, so opening fails before any line is read and the message has
    // no line number.
    const std::string missing = ::testing::TempDir() + "no/such/file.cfg";
    try {
        p.parse_config_file(missing, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.get_msg(), "unable to open config file: " + missing);
    }

    try {
        p.parse_config_file(write("other = 1\n"), 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_NE(e.get_msg().find("(unknown option: other, value: 1)"), std::string::npos);
    }
}

}  // namespace
}  // namespace tarn
