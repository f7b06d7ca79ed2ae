// OptionParser: the generic registry of named, typed options behind the command line and the
// configuration setter. It parses option values from text, keeps at most one value per option
// together with the priority of the source that supplied it (a smaller number is stronger; a
// value is stored when the option has none or the new priority is <= the stored one), parses
// whole command lines and option files, and prints the help text. It knows nothing of the
// solver's settings: ConfigurationSetter owns one and declares the configuration options in it.
// Lookups go by key; only parse_args matches an argument against the options' names.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "util/exception.h"
#include "util/hashmap.h"

namespace tarn {

// Kind of an option's value. The numbers are part of the interface: declarations use them and
// two help orders sort by them. Codes outside 0..6 accept any text and store only the mark.
enum OptionType : int {
    OPT_BOOL = 0,   // "true" or "false"
    OPT_UINT = 1,   // decimal digits; held as 32 bits (callers read them as unsigned)
    OPT_INT = 2,    // decimal digits, optionally after a leading '-'
    OPT_FLOAT = 3,  // digits with at most one '.', held in single precision
    OPT_STR = 4,    // any text
    OPT_FLAG = 5,   // no value
    OPT_ENUM = 6    // one of the names of the option's enumeration table
};

// How Boolean options are written on a command line.
enum OptionBoolStyle : int {
    OPT_BOOL_NO_PREFIX = 0,   // -name / -no_name
    OPT_BOOL_PLUS_MINUS = 1,  // +name / -name; every other option is introduced by '+'
    OPT_BOOL_EXPLICIT = 2     // -name=true / -name=false
};

enum OptionPrintOrder : int {
    OPT_ORDER_DECLARATION = 0,
    OPT_ORDER_NAME = 1,
    OPT_ORDER_TYPE_DECLARATION = 2,
    OPT_ORDER_TYPE_NAME = 3,
    OPT_ORDER_GROUP_NAME = 4  // by help group, each group under its title, then by name
};

enum OptionPrintStyle : int {
    OPT_PRINT_TAB = 0,      // head, tab, help; no wrapping
    OPT_PRINT_ALIGNED = 1,  // help in a common column after the longest head, lines <= 80
    OPT_PRINT_INDENTED = 2  // head alone, help below indented by 10 and wrapped at 70
};

// One declared option and its stored value.
class Option {
  public:
    struct EnumValue {
        int value;
        std::string help;
    };

    Option(const std::string& name, OptionType type, const std::string& help, int help_group,
           int index);

    std::string name;  // as printed in help and matched by parse_args
    OptionType type;
    std::string help;
    int help_group;  // 0 when declared before any group title was selected
    bool is_set = false;
    int index;         // declaration number: 1, 2, ... per parser, never reused
    int priority = 0;  // meaningful only while is_set
    // Value names of an OPT_ENUM option, ordered byte-wise; empty until the first value is added.
    std::map<std::string, EnumValue> enum_values;

    // The stored value; which member is meaningful depends on `type`.
    bool bool_value = false;
    int int_value = 0;  // OPT_UINT, OPT_INT and OPT_ENUM
    float float_value = 0.0f;
    std::string str_value;
};

// Orders options for the help text: a strict total order for each OptionPrintOrder as long as
// names are distinct; for any other order value it answers false for every pair.
class OptionComparator {
  public:
    explicit OptionComparator(OptionPrintOrder order) : order(order) {}
    bool operator()(const Option* a, const Option* b) const;

  private:
    OptionPrintOrder order;
};

class OptionParser {
  public:
    // Error of option handling. Its message is "<msg>: <option>, value: <value>" followed by
    // ", command-line: <cmdline>" when the error comes from a command-line argument.
    class error : public Exception {
      public:
        error(const std::string& msg, const std::string& option, const std::string& value,
              const std::string& cmdline);
        ~error() override;

        std::string option;
        std::string value;
        std::string cmdline;
    };

    OptionParser(OptionBoolStyle style, bool allow_unknown);
    ~OptionParser();

    // Drops every option and help group; the Boolean style and allow_unknown stay.
    void reset();

    // Declares an option under `key` in the current help group. False (and nothing changes)
    // when the key is taken. The three-argument form uses the name as key.
    bool add_option(const std::string& key, const std::string& name, OptionType type,
                    const std::string& help);
    bool add_option(const std::string& name, OptionType type, const std::string& help);
    // Adds a value name to an OPT_ENUM option; false when there is no such option, it is not an
    // enumeration, or the name is already present.
    bool add_enum_value(const std::string& key, const std::string& value_name, int value,
                        const std::string& help);
    bool del_option(const std::string& key);

    // Whether the option exists; writes its type to *type when type is not null.
    bool has_option(const std::string& key, OptionType* type = nullptr) const;
    Option* get_option(const std::string& key);
    const Option* get_option(const std::string& key) const;
    bool set_option_help(const std::string& key, const std::string& help);
    // The help text, or a shared empty string for an unknown key.
    const std::string& get_option_help(const std::string& key) const;

    // Typed getters: false (output untouched) when the option is unknown or has no value.
    // get_int_option serves OPT_UINT, OPT_INT and OPT_ENUM; callers reinterpret the 32 bits as
    // unsigned for unsigned options.
    bool get_bool_option(const std::string& key, bool& out) const;
    bool get_int_option(const std::string& key, int& out) const;
    bool get_float_option(const std::string& key, float& out) const;
    bool get_str_option(const std::string& key, std::string& out) const;
    // Whether the option was given (any type); false for an unknown key.
    bool get_flag_option(const std::string& key) const;

    // Inserts the key of every option that has a value into `out` (not cleared first).
    void get_options_set(hsh::HashSet<std::string>& out) const;

    // Splits one command-line argument (its first character being the option marker) into
    // name, value and the prefix "no_" (Boolean style 0 only).
    void split_option(const std::string& arg, std::string& name, std::string& value,
                      std::string& prefix) const;

    // Checks `value` against the option with key `name` and stores it under the priority rule.
    // Throws error "unknown option" or "bad value for option".
    void parse_option(const std::string& name, const std::string& value, int priority);

    // Parses argv[1..argc-1]: options are stored with `priority`, other arguments (and, with
    // allow_unknown, unknown options) are appended to `rest`. Throws error "unknown option" or
    // "bad option format"; arguments before the failing one keep their effect.
    void parse_args(int argc, const char* const* argv, std::vector<std::string>& rest,
                    int priority);

    // Makes the group titled `title` current for later declarations, opening it (next number
    // from 1) the first time the title is seen.
    void set_cur_help_group(const std::string& title);

    // Writes `header` (when not empty) and the help of every option, then flushes.
    void print_help(std::ostream& out, const std::string& header, OptionPrintOrder order,
                    OptionPrintStyle style) const;

    // Reads name = value lines from a file (comments start a line with '#', a trailing '\'
    // continues a line) and gives each to parse_option with `priority`. Throws Exception.
    void parse_config_file(const std::string& path, int priority);

  private:
    // Checks the text against the option's type and stores it when the priority rule allows;
    // false when the text is refused (nothing changes then).
    static bool check_and_store(Option& opt, const std::string& value, int priority);
    Option* find_by_name(const std::string& name);

    hsh::HashMap<std::string, Option> options;
    OptionBoolStyle bool_style;
    bool allow_unknown;
    int option_count = 0;
    hsh::HashMap<std::string, int> help_group_ids;
    hsh::HashMap<int, std::string> help_group_names;
    int help_group_count = 0;
    int cur_help_group = 0;
};

}  // namespace tarn
