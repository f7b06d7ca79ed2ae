/*
 * Turns text from a command line or an option file into typed values held per option. parse_args
 * and parse_option, which parse_config_file calls for its lines, both end in check_and_store,
 * which checks the text against the option's type and applies the priority rule; the typed getters
 * then read the result through read_value. parse_args finds options by their printed name, while
 * the option file goes by key. Declarations have to come first, since text for an undeclared
 * option is refused or handed back, and set_cur_help_group affects only the add_option calls made
 * after it.
 */
#include "config/optparse.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <system_error>

#include "util/strutils.h"

namespace tarn {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only (OPT_UINT), or digits after an optional leading '-' (OPT_INT). The value must fit
// in 32 bits (unsigned or signed respectively) instead of silently wrapping; a lone '-' is 0.
bool parse_int32(const std::string& text, bool allow_minus, int& out) {
    // The loop below would pass empty text without objection, so it needs its own refusal.
    if (text.empty()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // A '-' passes only as the first character and only for OPT_INT: "-5" goes on, while "5-"
        // and "--5" are refused.
        if (!is_digit(text[i]) && !(allow_minus && i == 0 && text[i] == '-')) {
            return false;
        }
    }
    if (text == "-") {
        out = 0;
        return true;
    }
    int64_t v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // Parsing into 64 bits leaves room to compare with either 32-bit range afterwards. Digit
    // strings too long even for int64_t come back with an error code and are refused here.
    auto res = std::from_chars(first, last, v);
    if (res.ec != std::errc() || res.ptr != last) {
        return false;
    }
    if (allow_minus) {
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        out = static_cast<int>(v);
    } else {
        if (v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            return false;
        }
        // The upper half of the unsigned range survives as a bit pattern: "4294967295" is stored
        // as the int -1 and becomes 4294967295 again when the caller casts it back to uint32_t.
        // "4294967296" has already failed the check above.
        out = static_cast<int>(static_cast<uint32_t>(v));
    }
    return true;
}

// Digits with at most one '.', no sign or exponent; a lone '.' is 0. Converted to double and
// then rounded to single precision; a value too large for a float is refused.
bool parse_float(const std::string& text, float& out) {
    if (text.empty()) {
        return false;
    }
    int dots = 0;
    for (char c : text) {
        if (c == '.') {
            ++dots;
        } else if (!is_digit(c)) {
            return false;
        }
    }
    if (dots > 1) {
        return false;
    }
    // A lone '.' holds no digit for from_chars to convert, so it is answered before the call; "5."
    // and ".5" both convert normally.
    if (text == ".") {
        out = 0.0f;
        return true;
    }
    double d = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto res = std::from_chars(first, last, d, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != last) {
        return false;
    }
    // A double reaches far beyond the float range, so forty nines in a row convert above but
    // become infinity here, which the next test refuses. `out` is written only after that.
    float f = static_cast<float>(d);
    if (!std::isfinite(f)) {
        return false;
    }
    out = f;
    return true;
}

// Narrows the half-open range [b, e) from both ends; text of white space alone ends with b == e
// and gives an empty string. The casts to unsigned char are needed because std::isspace is
// undefined for negative char values.
std::string trim_c_space(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

}  // namespace

Option::Option(const std::string& name, OptionType type, const std::string& help, int help_group,
               int index)
    : name(name), type(type), help(help), help_group(help_group), index(index) {}

// Appends the details to the text already given to the base class: "-foo=1" for an undeclared
// option gives "unknown option: foo, value: 1, command-line: -foo=1". parse_option passes an empty
// cmdline, which leaves out the last part.
OptionParser::error::error(const std::string& msg, const std::string& option,
                           const std::string& value, const std::string& cmdline)
    : Exception(msg), option(option), value(value), cmdline(cmdline) {
    *this << ": " << option << ", value: " << value;
    if (!cmdline.empty()) {
        *this << ", command-line: " << cmdline;
    }
}

OptionParser::error::~error() {}

OptionParser::OptionParser(OptionBoolStyle style, bool allow_unknown)
    : bool_style(style), allow_unknown(allow_unknown) {}

OptionParser::~OptionParser() {}

// Numbering starts again as well: the next option declared gets index 1 and, until a title is
// selected, help group 0. Pointers obtained from get_option must not be used afterwards.
void OptionParser::reset() {
    options.clear();
    help_group_ids.clear();
    help_group_names.clear();
    option_count = 0;
    help_group_count = 0;
    cur_help_group = 0;
}

bool OptionParser::add_option(const std::string& key, const std::string& name, OptionType type,
                              const std::string& help) {
    if (options.find(key) != options.end()) {
        return false;
    }
    // Counted only once the key is known to be free, so a refused declaration uses up no number.
    // del_option does not lower the count, which keeps a removed option's index from being given
    // out again before reset.
    ++option_count;
    options.insert(std::make_pair(key, Option(name, type, help, cur_help_group, option_count)));
    return true;
}

bool OptionParser::add_option(const std::string& name, OptionType type, const std::string& help) {
    return add_option(name, name, type, help);
}

bool OptionParser::add_enum_value(const std::string& key, const std::string& value_name, int value,
                                  const std::string& help) {
    Option* opt = get_option(key);
    if (!opt || opt->type != OPT_ENUM) {
        return false;
    }
    // emplace leaves an existing entry alone: a repeated value name keeps its first number and
    // help, and `second` reports the refusal. Two different names may share one number.
    return opt->enum_values.emplace(value_name, Option::EnumValue{value, help}).second;
}

bool OptionParser::del_option(const std::string& key) { return options.erase(key) > 0; }

void OptionParser::get_options_set(hsh::HashSet<std::string>& out) const {
    for (const auto& entry : options) {
        if (entry.second.is_set) {
            out.insert(entry.first);
        }
    }
}

bool OptionParser::has_option(const std::string& key, OptionType* type) const {
    const Option* opt = get_option(key);
    if (opt && type) {
        *type = opt->type;
    }
    return opt != nullptr;
}

// The pointer refers to the entry inside `options`, so a change made through it changes the
// registry, and it dangles once the option is deleted.
Option* OptionParser::get_option(const std::string& key) {
    auto it = options.find(key);
    return it == options.end() ? nullptr : &it->second;
}

const Option* OptionParser::get_option(const std::string& key) const {
    auto it = options.find(key);
    return it == options.end() ? nullptr : &it->second;
}

bool OptionParser::set_option_help(const std::string& key, const std::string& help) {
    Option* opt = get_option(key);
    if (!opt) {
        return false;
    }
    opt->help = help;
    return true;
}

const std::string& OptionParser::get_option_help(const std::string& key) const {
    // Static because the function returns a reference; an ordinary local string would be gone by
    // the time the caller reads it.
    static const std::string empty;
    const Option* opt = get_option(key);
    return opt ? opt->help : empty;
}

namespace {

// Copies the stored value selected by `member` when the option exists and has one.
template <class T>
bool read_value(const Option* opt, T Option::*member, T& out) {
    if (!opt || !opt->is_set) {
        return false;
    }
    // The member is not compared with the option's type. Asking for an int from an OPT_STR option
    // that is set succeeds and yields its untouched int_value, so callers must use the getter that
    // fits the declaration.
    out = opt->*member;
    return true;
}

}  // namespace

bool OptionParser::get_bool_option(const std::string& key, bool& out) const {
    return read_value(get_option(key), &Option::bool_value, out);
}

bool OptionParser::get_int_option(const std::string& key, int& out) const {
    return read_value(get_option(key), &Option::int_value, out);
}

bool OptionParser::get_float_option(const std::string& key, float& out) const {
    return read_value(get_option(key), &Option::float_value, out);
}

bool OptionParser::get_str_option(const std::string& key, std::string& out) const {
    return read_value(get_option(key), &Option::str_value, out);
}

bool OptionParser::get_flag_option(const std::string& key) const {
    const Option* opt = get_option(key);
    return opt && opt->is_set;
}

bool OptionParser::check_and_store(Option& opt, const std::string& value, int priority) {
    // Decided before the text is examined but applied only after it: a value from a weaker source
    // is still checked and can be refused, even though it would not be stored. Over a stored
    // priority of 0 a new 2 is ignored; over a stored 2 a new 2 or 0 replaces the value, so among
    // equals the last one wins.
    const bool store = !opt.is_set || priority <= opt.priority;
    switch (opt.type) {
        case OPT_BOOL: {
            bool b;
            if (value == "true") {
                b = true;
            } else if (value == "false") {
                b = false;
            } else {
                return false;
            }
            if (store) {
                opt.bool_value = b;
            }
            break;
        }
        case OPT_UINT:
        case OPT_INT: {
            // Parsed into a local first, so that refused text or a weaker source leaves the stored
            // value as it was.
            int v = 0;
            if (!parse_int32(value, opt.type == OPT_INT, v)) {
                return false;
            }
            if (store) {
                opt.int_value = v;
            }
            break;
        }
        case OPT_FLOAT: {
            float f = 0.0f;
            if (!parse_float(value, f)) {
                return false;
            }
            if (store) {
                opt.float_value = f;
            }
            break;
        }
        case OPT_STR:
            if (store) {
                opt.str_value = value;
            }
            break;
        // A flag has nothing to store but its mark, so an argument such as "-stats=1", which
        // arrives here with the value "1", is refused.
        case OPT_FLAG:
            if (!value.empty()) {
                return false;
            }
            break;
        case OPT_ENUM: {
            // The match is exact, including case. Only the number behind the name is kept, to be
            // read with get_int_option; an enumeration with no names yet refuses every text.
            auto it = opt.enum_values.find(value);
            if (it == opt.enum_values.end()) {
                return false;
            }
            if (store) {
                opt.int_value = it->second.value;
            }
            break;
        }
        default:
            break;
    }
    if (store) {
        // Mark and priority change together with the value, so the priority describes the source
        // of the value now held.
        opt.is_set = true;
        opt.priority = priority;
    }
    return true;
}

void OptionParser::parse_option(const std::string& name, const std::string& value, int priority) {
    Option* opt = get_option(name);
    if (!opt) {
        throw error("unknown option", name, value, "");
    }
    if (!check_and_store(*opt, value, priority)) {
        throw error("bad value for option", name, value, "");
    }
}

void OptionParser::split_option(const std::string& arg, std::string& name, std::string& value,
                                std::string& prefix) const {
    std::string candidate;
    // Comparing from position 1 needs an argument of at least one character, which parse_args
    // ensures by treating empty arguments as non-options. "-no_model" gives the prefix "no_" and
    // the candidate "model", the first four characters being the marker and the prefix.
    if (bool_style == OPT_BOOL_NO_PREFIX && arg.compare(1, 3, "no_") == 0) {
        prefix = "no_";
        candidate = arg.substr(4);
    } else {
        prefix.clear();
        candidate = arg.size() > 1 ? arg.substr(1) : std::string();
    }
    // Only the first '=' splits: "-tool=a=b" gives the name "tool" and the value "a=b". A missing
    // '=' and an '=' with nothing after it both give an empty value, so callers cannot tell them
    // apart.
    size_t eq = candidate.find('=');
    if (eq == std::string::npos) {
        name = candidate;
        value.clear();
    } else {
        name = candidate.substr(0, eq);
        value = candidate.substr(eq + 1);
    }
}

Option* OptionParser::find_by_name(const std::string& name) {
    // Keys and names coincide for every option declared with the three-argument add_option.
    Option* opt = get_option(name);
    // An option's key may equal the typed text while its printed name is different, hence the
    // second test; in that case the scan below decides.
    if (opt && opt->name == name) {
        return opt;
    }
    for (auto& entry : options) {
        if (entry.second.name == name) {
            return &entry.second;
        }
    }
    return nullptr;
}

void OptionParser::parse_args(int argc, const char* const* argv, std::vector<std::string>& rest,
                              int priority) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The first character alone classifies an argument, so options and other arguments may be
        // mixed in any order. A lone '-' counts as an option with an empty name, and "--x" looks
        // up the name "-x" because only one marker character is dropped.
        const bool is_option =
            !arg.empty() && (arg[0] == '-' || (bool_style == OPT_BOOL_PLUS_MINUS && arg[0] == '+'));
        if (!is_option) {
            rest.push_back(arg);
            continue;
        }
        std::string name;
        std::string value;
        std::string prefix;
        split_option(arg, name, value, prefix);
        Option* opt = find_by_name(name);
        if (!opt) {
            if (allow_unknown) {
                rest.push_back(arg);
                continue;
            }
            throw error("unknown option", name, value, arg);
        }
        // The explicit style demands a written value for Booleans; the other two derive it from
        // the marker or prefix and refuse a written one.
        if (bool_style == OPT_BOOL_EXPLICIT) {
            if (opt->type == OPT_BOOL) {
                if (value.empty()) {
                    throw error("bad option format", name, value, arg);
                }
                // Case is ignored only on this path: "-x=TRUE" becomes "true", the spelling
                // check_and_store compares with. Text given to parse_option is not lowered.
                for (char& c : value) {
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
            }
        } else {
            const bool negative =
                bool_style == OPT_BOOL_NO_PREFIX ? prefix == "no_" : arg[0] == '-';
            if (negative) {
                // Only a Boolean can be negated, and only without a value. "-no_x=1" fails for its
                // value, and with the plus-minus style "-depth=5" fails for an OPT_INT option
                // because it needs '+'.
                if (opt->type != OPT_BOOL || !value.empty()) {
                    throw error("bad option format", name, value, arg);
                }
                value = "false";
            } else if (opt->type == OPT_BOOL) {
                if (!value.empty()) {
                    throw error("bad option format", name, value, arg);
                }
                value = "true";
            }
        }
        if (!check_and_store(*opt, value, priority)) {
            throw error("bad option format", name, value, arg);
        }
    }
}

void OptionParser::set_cur_help_group(const std::string& title) {
    // A known title leads back to its old number, so the declarations of one group may be spread
    // out. The two maps mirror each other, and the count is raised before use, which leaves 0 for
    // options declared under no title.
    auto it = help_group_ids.find(title);
    if (it != help_group_ids.end()) {
        cur_help_group = it->second;
        return;
    }
    ++help_group_count;
    help_group_ids[title] = help_group_count;
    help_group_names[help_group_count] = title;
    cur_help_group = help_group_count;
}

void OptionParser::parse_config_file(const std::string& path, int priority) {
    std::ifstream in(path);
    if (!in) {
        throw Exception("unable to open config file: " + path);
    }
    int line_no = 0;
    std::string raw;
    std::string logical;
    bool continued = false;  // the logical line has a part ending in '\'
    for (;;) {
        // At end of file the body still runs once more if text is pending, so an option whose last
        // line ends in '\' is not lost.
        bool got = static_cast<bool>(std::getline(in, raw));
        if (got) {
            ++line_no;
            std::string line = trim_c_space(raw);
            // Skipped ahead of the continuation logic, so a blank or comment line inside a
            // continued line neither ends it nor adds to it, though it has been counted in
            // line_no.
            if (line.empty() || line[0] == '#') {
                continue;
            }
            const bool continues = line.back() == '\\';
            if (continues) {
                line = trim_c_space(line.substr(0, line.size() - 1));
            }
            // Parts are joined by one space, whatever white space stood around the backslash: "a =
            // b \" followed by "   c" gives "a = b c".
            if (continued) {
                logical += ' ';
            }
            logical += line;
            continued = continues;
            if (continues) {
                continue;
            }
        } else if (logical.empty()) {
            break;
        }

        // Name and value: the text before the first '=' and everything after it.
        std::vector<std::string> parts;
        auto tok = str::get_tokenizer(logical, "=", 1);
        for (auto it = tok->begin(); it != tok->end(); ++it) {
            parts.push_back(trim_c_space(*it));
        }
        if (parts.size() != 2) {
            Exception e("invalid line ");
            e << line_no << " in config file: " << path;
            throw e;
        }
        const std::string& name = parts[0];
        const std::string& value = parts[1];
        try {
            parse_option(name, value, priority);
        } catch (const error& err) {
            // Rethrown as a plain Exception with the position added. Options from earlier lines
            // keep the values they were given.
            Exception e("invalid line ");
            e << line_no << " in config file: " << path << " (" << err.what() << ")";
            throw e;
        }
        // Both must be cleared before the next line is read, or its text would be glued onto this
        // entry.
        logical.clear();
        continued = false;
        if (!got) {
            break;
        }
    }
}

}  // namespace tarn
