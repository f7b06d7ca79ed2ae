// Help text of an OptionParser: sorting, heads and word wrapping.
#include <ostream>

#include "config/optparse.h"
#include "util/sort.h"
#include "util/strutils.h"

namespace tarn {

namespace {

bool name_lt(const Option* a, const Option* b) { return a->name < b->name; }

// Characters the head takes beyond the option name, for the aligned layout.
size_t extra_head_width(const Option& opt, OptionBoolStyle style) {
    // Each result is two less than the characters head_text puts around the name, and print_help
    // makes up for it when it adds 3 to get the column. For an integer option " -" and "=INT" take
    // 6 characters and 4 is returned. A change to head_text needs the matching change here, or the
    // help texts no longer line up.
    switch (opt.type) {
        case OPT_BOOL:
            return style == OPT_BOOL_PLUS_MINUS ? 4 : 5;
        case OPT_UINT:
        case OPT_INT:
        case OPT_STR:
            return 4;
        case OPT_FLOAT:
            return 6;
        case OPT_ENUM:
            return 5;
        default:
            return 0;
    }
}

std::string head_text(const Option& opt, OptionBoolStyle style) {
    std::string head;
    // A Boolean named x shows as " -[no_]x" or " (+|-)x" in these two styles, and as " -x=BOOL" in
    // the explicit one.
    if (opt.type == OPT_BOOL && style == OPT_BOOL_NO_PREFIX) {
        head = " -[no_]";
    } else if (opt.type == OPT_BOOL && style == OPT_BOOL_PLUS_MINUS) {
        head = " (+|-)";
    } else {
        head = " -";
    }
    head += opt.name;
    switch (opt.type) {
        case OPT_BOOL:
            if (style == OPT_BOOL_EXPLICIT) {
                head += "=BOOL";
            }
            break;
        case OPT_UINT:
        case OPT_INT:
            head += "=INT";
            break;
        case OPT_FLOAT:
            head += "=FLOAT";
            break;
        case OPT_STR:
            head += "=STR";
            break;
        case OPT_ENUM:
            head += "=ENUM";
            break;
        default:
            break;
    }
    return head;
}

// Breaks a help text into lines of at most `width` characters. Pieces between line feeds that
// are too long are filled greedily word by word; such lines keep one trailing blank per word,
// and a run of white space yields empty words.
std::vector<std::string> break_lines(const std::string& text, size_t width) {
    std::vector<std::string> lines;
    // Text that fits comes back as one line even when it is empty, so print_help can read lines[0]
    // here.
    if (text.size() <= width && text.find('\n') == std::string::npos) {
        lines.push_back(text);
        return lines;
    }
    auto pieces = str::get_tokenizer(text, "\n");
    for (auto piece = pieces->begin(); piece != pieces->end(); ++piece) {
        // A piece that fits keeps its own spacing; only longer ones are split into words and
        // refilled.
        if (piece->size() <= width) {
            lines.push_back(*piece);
            continue;
        }
        std::string cur;
        auto words = str::get_space_tokenizer(*piece);
        for (auto word = words->begin(); word != words->end(); ++word) {
            // The 1 counts the blank added after the word. With width 10, "one two three" fills
            // "one two " to 8 characters; "three" would make 14, so it starts the next line. A
            // word is never split, even when it is longer than the width.
            if (cur.size() + word->size() + 1 > width) {
                lines.push_back(cur);
                cur.clear();
            }
            cur += *word;
            cur += ' ';
        }
        // The loop stores a line only when the next word does not fit, so the last one is still
        // pending here.
        lines.push_back(cur);
    }
    return lines;
}

}  // namespace

bool OptionComparator::operator()(const Option* a, const Option* b) const {
    switch (order) {
        case OPT_ORDER_DECLARATION:
            return a->index < b->index;
        case OPT_ORDER_NAME:
            return name_lt(a, b);
        case OPT_ORDER_TYPE_DECLARATION:
            // The declaration index settles the order among options of the same type.
            return a->type != b->type ? a->type < b->type : a->index < b->index;
        case OPT_ORDER_TYPE_NAME:
            return a->type != b->type ? a->type < b->type : name_lt(a, b);
        case OPT_ORDER_GROUP_NAME:
            // Sorting by group first keeps each group together, which print_help relies on to
            // print its title once.
            return a->help_group != b->help_group ? a->help_group < b->help_group : name_lt(a, b);
        default:
            return false;
    }
}

void OptionParser::print_help(std::ostream& out, const std::string& header, OptionPrintOrder order,
                              OptionPrintStyle style) const {
    if (!header.empty()) {
        out << header << "\n";
    }
    std::vector<const Option*> sorted;
    sorted.reserve(options.size());
    for (const auto& entry : options) {
        // These point into the option table itself, so the table must not change while the list is
        // in use.
        sorted.push_back(&entry.second);
    }
    sortimpl::sort(sorted.data(), sorted.size(), OptionComparator(order));

    size_t column = 0;
    size_t width = 0;
    if (style == OPT_PRINT_ALIGNED) {
        size_t widest = 0;
        for (const Option* opt : sorted) {
            const size_t w = opt->name.size() + extra_head_width(*opt, bool_style);
            widest = w > widest ? w : widest;
        }
        // For an integer option "seed" as the widest, 4 + 4 gives 8 and the column is 11: the head
        // " -seed=INT" takes 10 characters and one blank follows. The width is then 69, so lines
        // end by column 80.
        column = widest + 3;
        // A name wider than the screen leaves no room; each word then gets a line of its own.
        width = widest < 77 ? 77 - widest : 0;
    } else if (style == OPT_PRINT_INDENTED) {
        column = 10;
        width = 70;
    }

    bool first = true;
    int prev_group = 0;
    for (const Option* opt : sorted) {
        // The first option needs its own test because its group may be 0, the starting value of
        // prev_group. A group without a registered title gets an empty line instead.
        if (order == OPT_ORDER_GROUP_NAME && (first || opt->help_group != prev_group)) {
            if (!first) {
                out << "\n";
            }
            auto title = help_group_names.find(opt->help_group);
            out << (title == help_group_names.end() ? std::string() : title->second) << "\n";
        }
        first = false;
        prev_group = opt->help_group;

        const std::string head = head_text(*opt, bool_style);
        out << head;
        std::string help = opt->help;
        if (opt->type == OPT_ENUM && !opt->enum_values.empty()) {
            // The line feeds make break_lines treat each value as a separate piece, so values are
            // not run together when the text is wrapped.
            help += "\nPossible values:";
            for (const auto& ev : opt->enum_values) {
                help += "\n- " + ev.first + " : " + ev.second.help;
            }
        }
        // A help text of just this word is a marker: the head is printed without any description.
        if (help == "deprecated") {
            out << "\n";
            continue;
        }
        // Other styles put the text after a tab without wrapping, so column and width stay unused
        // at 0.
        if (style != OPT_PRINT_ALIGNED && style != OPT_PRINT_INDENTED) {
            out << "\t" << help << "\n";
            continue;
        }
        const std::vector<std::string> lines = break_lines(help, width);
        if (style == OPT_PRINT_INDENTED) {
            out << "\n" << std::string(column, ' ');
        } else {
            // Pads the head up to the common column; the single blank is the fallback that keeps
            // head and text apart.
            out << std::string(head.size() < column ? column - head.size() : 1, ' ');
        }
        out << lines[0] << "\n";
        for (size_t i = 1; i < lines.size(); ++i) {
            out << std::string(column, ' ') << lines[i] << "\n";
        }
    }
    out.flush();
}

}  // namespace tarn
