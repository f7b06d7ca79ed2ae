// Leaf texts of the SMT-LIB printers: symbols, sorts, rationals, bit-vector and
// floating-point numerals, and identifiers. Symbol texts that take work to build (numerals,
// indexed operators, enum values) and every sort text are cached per printer.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "numbers/ieeefloat.h"
#include "parser/smtlibtermprinter.h"
#include "terms/termmanager.h"

namespace tarn {

namespace {

// Words the SMT-LIB v2 reader takes as keywords, and the other reserved words of the
// language; a name equal to one is written in bars.
const char* const reserved_words[] = {"as",
                                      "_",
                                      "let",
                                      "!",
                                      "forall",
                                      "exists",
                                      "par",
                                      "match",
                                      "NUMERAL",
                                      "DECIMAL",
                                      "STRING",
                                      "BINARY",
                                      "HEXADECIMAL",
                                      "set-logic",
                                      "declare-sort",
                                      "declare-enum-sort",
                                      "define-sort",
                                      "declare-fun",
                                      "declare-const",
                                      "define-fun",
                                      "define-const",
                                      "define-fun-rec",
                                      "define-funs-rec",
                                      "declare-datatype",
                                      "declare-datatypes",
                                      "push",
                                      "pop",
                                      "assert",
                                      "check-sat",
                                      "check-sat-assuming",
                                      "check-sat-assumptions",
                                      "get-assertions",
                                      "get-unsat-core",
                                      "get-proof",
                                      "set-option",
                                      "get-option",
                                      "get-info",
                                      "set-info",
                                      "get-assignment",
                                      "get-model",
                                      "get-value",
                                      "exit",
                                      "echo",
                                      "reset",
                                      "get-unsat-assumptions",
                                      "reset-assertions",
                                      "get-interpolant",
                                      "check-allsat",
                                      ".internal-parse-terms",
                                      "minimize",
                                      "maximize",
                                      "minmax",
                                      "maxmin",
                                      "assert-soft",
                                      "get-objectives",
                                      "load-objective-model"};

// The set is filled on the first call and kept, so later calls cost one hash lookup. The match is
// exact and case-sensitive: "let" is reserved, "Let" is not.
bool is_reserved(const std::string& name) {
    static const hsh::HashSet<std::string> words = [] {
        hsh::HashSet<std::string> w;
        for (const char* r : reserved_words) w.insert(r);
        return w;
    }();
    return words.find(name) != words.end();
}

// Letters, digits and the punctuation allowed in unquoted v2 symbols ("C" locale).
bool is_simple_symbol_char(unsigned char c) {
    // The ranges are compared by hand because isalnum follows the current locale and could let in
    // bytes that SMT-LIB does not allow outside bars.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // strchr also finds the terminating zero of its string, so without the test for 0 a name with
    // an embedded zero byte would pass as a plain symbol.
    return c != 0 && std::strchr("~!@$%^&*_-+=<>.?/", c) != nullptr;
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A name goes out bare only if it is non-empty, does not start with a digit, is not reserved and
// has only simple symbol characters. Anything else is put in bars: "a b" becomes |a b|, "3x"
// becomes |3x|, "a|b" becomes |a\|b| and the empty name becomes ||. With always_bars set even a
// plain name gets them, as enum values and simple sorts do.
std::string SmtLibTermPrinter::quote_v2(const std::string& name, bool always_bars) {
    bool plain = !always_bars && !name.empty() && !is_digit(name[0]) && !is_reserved(name);
    // The loop condition includes plain, so it stops at the first character that needs bars, and
    // does not run at all once an earlier test has failed.
    for (std::size_t i = 0; plain && i < name.size(); ++i) {
        plain = is_simple_symbol_char(static_cast<unsigned char>(name[i]));
    }
    if (plain) {
        return name;
    }
    // Inside bars a backslash before a bar stands for the bar, so a final backslash would
    // swallow the closing bar.
    if (!name.empty() && name.back() == '\\') {
        throw error("can't print name " + name + " in SMT-LIB format");
    }
    std::string out = "|";
    for (char c : name) {
        if (c == '|') {
            out += '\\';
        }
        out += c;
    }
    out += '|';
    return out;
}

// In v2 this is ordinary quoting. The v1 branch has no bars to fall back on, so it rewrites the
// name into letters, digits, dots and underscores, with a code for other characters: "a-b" becomes
// a_h45_b.
std::string SmtLibTermPrinter::to_smtlib(const std::string& name) {
    if (!smtlib1) {
        return quote_v2(name, false);
    }
    std::string out;
    // A v1 identifier may not start with a digit or a dot, so an underscore goes in front: "3x"
    // becomes _3x. The empty name becomes a single underscore.
    if (name.empty() || !(is_letter(name[0]) || name[0] == '_')) {
        out += '_';
    }
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (is_letter(u) || is_digit(u) || c == '.' || c == '_') {
            out += c;
        } else {
            // The cast through signed char fixes the number for bytes above 127: 0xC3 gives -61
            // whether plain char is signed or unsigned on the platform.
            out += "_h" + std::to_string(static_cast<int>(static_cast<signed char>(c))) + "_";
        }
    }
    return out;
}

bool SmtLibTermPrinter::is_interpreted(Symbol const* s) const {
    return term_manager->is_interpreted(s);
}

// ---------------------------------------------------------------- symbols

std::string SmtLibTermPrinter::to_smtlib(Symbol const* s) {
    // The cases below run from the most specific to the most general, and their order matters:
    // equality, ite and bound variables are settled before the interpreted test. Most results are
    // stored in name_of_symbol, but a bound variable's text is not, as it depends on what the
    // signature holds at the time of the call.
    auto cached = name_of_symbol.find(s);
    if (cached != name_of_symbol.end()) {
        return cached->second;
    }
    TermManager* mgr = term_manager;
    if (mgr->is_equality(s)) {
        return name_of_symbol[s] = "=";
    }
    if (mgr->is_term_ite(s)) {
        return name_of_symbol[s] = "ite";
    }
    if (mgr->is_variable(s)) {
        // The first character of a bound variable's name is the quote that marks it in the
        // signature; it is no part of the printed text.
        std::string name = s->get_name() + 1;
        if (smtlib1) {
            return name;
        }
        // A bound variable named like a declared symbol would capture that symbol's uses in
        // the quantifier's body: "_" is appended until the name is no other symbol's.
        Signature const* sig = mgr->get_signature();
        // In the first round the name with its quote is this variable itself, so only the unquoted
        // name is tested. After an underscore is added, the quoted form could belong to another
        // bound variable and is tested too. With x declared, 'x prints as x_, and if 'x_ also
        // exists it prints as x__.
        while (sig->get_symbol(name) ||
               (name != s->get_name() + 1 && sig->get_symbol("'" + name))) {
            name += "_";
        }
        return quote_v2(name, false);
    }
    if (!is_interpreted(s)) {
        // A declared symbol's name and sort never change: its text is kept too.
        std::string name = s->get_name();
        // A name starting with "@" is written together with its output sort. In v2, "@val" of a
        // simple sort S without cached text prints as (as @val |S|).
        if (name[0] == '@') {
            std::string text =
                "(as " + to_smtlib(name) + " " + to_smtlib(s->get_output_type()) + ")";
            return name_of_symbol[s] = text;
        }
        return name_of_symbol[s] = to_smtlib(name);
    }
    SymbolTag::tag tag = mgr->get_tag(s);
    // Operators whose text depends on the tag alone are answered from this table. It is asked
    // before numbers, enum values and indexed operators, so an entry for one of their tags would
    // hide the code below and lose the value or index.
    auto named = name_of_tag.find(tag);
    if (named != name_of_tag.end()) {
        return named->second;
    }
    QNumber value;
    if (mgr->is_number(s, &value)) {
        // The text is finished before the map is touched. numeral_text can throw, and an entry
        // made too early would stay behind empty and be returned as a cached name by the next
        // call.
        std::string text = numeral_text(s, value);
        return name_of_symbol[s] = text;
    }
    if (mgr->is_enum_value(s)) {
        std::string text = quote_v2(s->get_name(), true);
        return name_of_symbol[s] = text;
    }
    std::string text = indexed_text(s, tag);
    // An empty string is how indexed_text says that it has no text for the symbol. It must become
    // an error here, since an empty name in the cache would silently produce malformed output.
    if (text.empty()) {
        throw error(std::string("can't print interpreted symbol ") + s->get_name() +
                    " in SMT-LIB format");
    }
    return name_of_symbol[s] = text;
}

// Each case asks the term manager for the operator's parameters and writes them into the stream.
// The result stays empty if the tag has no case, if the manager's test fails, or if v1 has no form
// for the operator; to_smtlib then throws.
std::string SmtLibTermPrinter::indexed_text(Symbol const* s, SymbolTag::tag tag) {
    TermManager* mgr = term_manager;
    std::ostringstream out;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t e = 0;
    std::uint64_t m = 0;
    // The helper captures by reference and prints whatever a holds when it is called, so the
    // manager's test has to fill a first. For a of 8 it writes (_ zero_extend 8) in v2 and
    // zero_extend[8] in v1.
    auto index1 = [&](const char* name) {
        if (smtlib1) {
            out << name << "[" << a << "]";
        } else {
            out << "(_ " << name << " " << a << ")";
        }
    };
    // Here m counts only the stored fraction bits, while SMT-LIB also counts the hidden bit, hence
    // m + 1: single precision, with e = 8 and m = 23, prints as (_ to_fp 8 24). In v1 nothing is
    // written, which the caller reports as an error.
    auto fp_target = [&](const char* name) {
        if (!smtlib1) {
            out << "(_ " << name << " " << e << " " << m + 1 << ")";
        }
    };
    switch (tag) {
        case SymbolTag::INT_MOD_CONGR: {
            QNumber n;
            if (mgr->is_int_modular_congruence(s, &n)) {
                // The rational printer takes a non-const reference and may change the sign of its
                // argument, so it is given the local n.
                std::string nt = to_smtlib(n);
                out << (smtlib1 ? "divisible[" + nt + "]" : "(_ divisible " + nt + ")");
            }
            break;
        }
        case SymbolTag::BV_EXTRACT:
            // SMT-LIB writes the higher bit index first in both versions, so the text relies on
            // the manager returning it in a and the lower one in b.
            if (mgr->is_bv_extract(s, &a, &b)) {
                if (smtlib1) {
                    out << "extract[" << a << ":" << b << "]";
                } else {
                    out << "(_ extract " << a << " " << b << ")";
                }
            }
            break;
        case SymbolTag::BV_ROL:
            if (mgr->is_bv_rotate_left(s, &a)) index1("rotate_left");
            break;
        case SymbolTag::BV_ROR:
            if (mgr->is_bv_rotate_right(s, &a)) index1("rotate_right");
            break;
        case SymbolTag::BV_ZEXT:
            if (mgr->is_bv_zero_extend(s, &a)) index1("zero_extend");
            break;
        case SymbolTag::BV_SEXT:
            if (mgr->is_bv_sign_extend(s, &a)) index1("sign_extend");
            break;
        case SymbolTag::ARRAY_CONST: {
            Type const* at = s->get_output_type();
            if (!smtlib1) {
                // In v2 the constant array operator must name its whole array sort, because the
                // element argument alone does not tell the index sort. The break leaves the
                // switch, not just the if.
                out << "(as const " << to_smtlib(at) << ")";
                break;
            }
            Type const* index = nullptr;
            Type const* element = nullptr;
            if (!mgr->is_array_type(at, &index, &element)) {
                break;
            }
            // The v1 forms cover Int to Int and bit-vector to bit-vector only: 32-bit indices with
            // 8-bit elements give const[32:8]. Any other pair leaves the text empty, so the symbol
            // is refused.
            if (index == mgr->get_int_type() && element == mgr->get_int_type()) {
                out << "const";
            } else if (mgr->is_bv_type(index, &a) && mgr->is_bv_type(element, &b)) {
                out << "const[" << a << ":" << b << "]";
            }
            break;
        }
        case SymbolTag::FP_CAST:
            // The casts from floating-point, from a signed bit-vector and from IEEE bits all use
            // the name to_fp; a reader tells them apart by the arguments of the application. Only
            // the unsigned conversion needs a name of its own.
            if (mgr->is_fp_cast(s, nullptr, nullptr, &e, &m)) fp_target("to_fp");
            break;
        case SymbolTag::FP_FROM_SBV:
            if (mgr->is_fp_from_sbv(s, nullptr, &e, &m)) fp_target("to_fp");
            break;
        case SymbolTag::FP_FROM_UBV:
            if (mgr->is_fp_from_ubv(s, nullptr, &e, &m)) fp_target("to_fp_unsigned");
            break;
        case SymbolTag::FP_FROM_IEEEBV:
            if (mgr->is_fp_from_ieeebv(s, &e, &m)) fp_target("to_fp");
            break;
        case SymbolTag::FP_TO_SBV:
            // For this and the next two conversions v1 is ruled out before the manager is asked,
            // so there they leave the text empty and end in an error.
            if (!smtlib1 && mgr->is_fp_to_sbv(s, nullptr, nullptr, &a)) {
                out << "(_ fp.to_sbv " << a << ")";
            }
            break;
        case SymbolTag::FP_TO_UBV:
            if (!smtlib1 && mgr->is_fp_to_ubv(s, nullptr, nullptr, &a)) {
                out << "(_ fp.to_ubv " << a << ")";
            }
            break;
        case SymbolTag::INT_TO_BV:
            if (!smtlib1 && mgr->is_int_to_bv(s, &a)) {
                out << "(_ to_bv " << a << ")";
            }
            break;
        default:
            break;
    }
    return out.str();
}

// ---------------------------------------------------------------- numerals

std::string SmtLibTermPrinter::to_smtlib(QNumber& q) {
    // The sign is taken off first because SMT-LIB numerals are unsigned: -3/4 prints as (- (/ 3
    // 4)) in v2 and (~ (/ 3 4)) in v1. A negative argument is left negated in the caller's
    // variable, so callers must pass a copy they no longer need.
    bool negative = q.is_neg();
    if (negative) {
        q = q.neg();
    }
    std::string out;
    if (negative) {
        out += smtlib1 ? "(~ " : "(- ";
    }
    if (q.is_integer()) {
        out += q.to_str();
    } else {
        out += "(/ " + q.get_num().to_str() + " " + q.get_den().to_str() + ")";
    }
    if (negative) {
        out += ")";
    }
    return out;
}

// Bit 0 goes to the last character and bit i to position w + 1 - i. For v = 5 and w = 4, bits 0
// and 2 set positions 5 and 3, giving #b0101. Bits of v at or above w are ignored, and
// fp_numeral_text relies on that to cut out fields.
std::string SmtLibTermPrinter::to_smtlib_bin(const QNumber& v, std::uint64_t w) {
    std::string out(w + 2, '0');
    out[1] = 'b';
    out[0] = '#';
    for (std::uint64_t i = 0; i < w; ++i) {
        if (v.get_bit(i)) {
            out[w + 1 - i] = '1';
        }
    }
    return out;
}

// The width must be a multiple of 4: w / 4 rounds down and would drop the top bits otherwise.
// bv_numeral_text makes sure of this. With w = 8 and v = 47, the low nibble 15 goes to position 3
// and the high nibble 2 to position 2, giving #x2f.
std::string SmtLibTermPrinter::to_smtlib_hex(const QNumber& v, std::uint64_t w) {
    static const char digits[] = "0123456789abcdef";
    std::uint64_t n = w / 4;
    std::string out(n + 2, '0');
    out[0] = '#';
    out[1] = 'x';
    for (std::uint64_t d = 0; d < n; ++d) {
        unsigned nibble = 0;
        for (unsigned b = 0; b < 4; ++b) {
            if (v.get_bit(4 * d + b)) {
                nibble |= 1u << b;
            }
        }
        out[n + 1 - d] = digits[nibble];
    }
    return out;
}

// The sort decides how the value is read: for a bit-vector it is the unsigned number, for
// floating-point it is the IEEE bit pattern, and otherwise it is the rational itself.
std::string SmtLibTermPrinter::numeral_text(Symbol const* s, const QNumber& v) {
    Type const* t = s->get_output_type();
    std::uint64_t w = 0;
    std::uint64_t e = 0;
    std::uint64_t m = 0;
    if (term_manager->is_bv_type(t, &w)) {
        return bv_numeral_text(v, w);
    }
    if (term_manager->is_fp_type(t, &e, &m)) {
        if (smtlib1) {
            throw error(std::string("can't print interpreted symbol ") + s->get_name() +
                        " in SMT-LIB format");
        }
        return fp_numeral_text(v, e, m);
    }
    // The value is const here and the rational printer may negate its argument, so it works on a
    // copy.
    QNumber scratch = v;
    return to_smtlib(scratch);
}

std::string SmtLibTermPrinter::bv_numeral_text(const QNumber& v, std::uint64_t w) const {
    if (smtlib1) {
        return "bv" + v.to_str() + "[" + std::to_string(w) + "]";
    }
    // Without a configuration the format is 1, binary. Format 2 is hexadecimal, but falls back to
    // binary if the width is not a multiple of 4; any other value gives the decimal form. The
    // number 10 in 8 bits prints as #b00001010, #x0a or (_ bv10 8).
    int format = config ? config->bv_number_format : 1;
    if (format == 1 || (format == 2 && w % 4 != 0)) {
        return to_smtlib_bin(v, w);
    }
    if (format == 2) {
        return to_smtlib_hex(v, w);
    }
    return "(_ bv" + v.to_str() + " " + std::to_string(w) + ")";
}

std::string SmtLibTermPrinter::fp_numeral_text(const QNumber& v, std::uint64_t e,
                                               std::uint64_t m) const {
    // The pattern holds m fraction bits at the bottom, then e exponent bits, then the sign at bit
    // e + m. For single precision that is bit 31, and fmt reads "8 24".
    std::string fmt = std::to_string(e) + " " + std::to_string(m + 1);
    IEEEFloat f = IEEEFloat::from_bits(v, IEEEFloat::format(e, m));
    bool negative = v.get_bit(e + m);
    // Infinities and NaN are handled before the format is looked at, since they have no decimal
    // value and SMT-LIB has names for them. NaN is written without its sign or payload bits.
    if (f.is_inf()) {
        return (negative ? "(_ -oo " : "(_ +oo ") + fmt + ")";
    }
    if (f.is_nan()) {
        return "(_ NaN " + fmt + ")";
    }
    int format = config ? config->fp_number_format : 1;
    if (format == 2) {
        // -0 has no decimal form that reads back as -0.
        if (f.is_zero() && negative) {
            return "(_ -zero " + fmt + ")";
        }
        std::string magnitude;
        try {
            // The sign was read from the bits earlier, so it can be cleared here and the writer
            // gives only the magnitude. The minus is added back as an SMT-LIB application, because
            // a decimal literal cannot carry one: if the writer gives 2 for single-precision -2,
            // the result is ((_ to_fp 8 24) RNE (- 2.0)).
            f.set_sign(false);
            magnitude = f.to_float_str();
        } catch (const Exception&) {
            magnitude.clear();  // beyond the decimal writer's precision: the bit form below
        }
        if (!magnitude.empty()) {
            // A decimal point keeps the literal a real number.
            if (magnitude.find('.') == std::string::npos) {
                magnitude += ".0";
            }
            if (negative) {
                magnitude = "(- " + magnitude + ")";
            }
            return "((_ to_fp " + fmt + ") RNE " + magnitude + ")";
        }
    } else if (format == 0) {
        // Format 0 writes the whole pattern as one bit-vector of e + m + 1 bits. Single-precision
        // 1 is ((_ to_fp 8 24) (_ bv1065353216 32)).
        return "((_ to_fp " + fmt + ") (_ bv" + v.to_str() + " " + std::to_string(e + m + 1) + "))";
    }
    // Used for format 1, for unlisted formats and for format 2 when no decimal text was obtained.
    // Shifting by m brings the exponent to the bottom, and the width e cuts off the sign above it;
    // the width m does the same for the fraction. Single-precision 1 has the exponent field
    // #b01111111 and 23 zero fraction bits.
    return std::string("(fp ") + (negative ? "#b1" : "#b0") + " " +
           to_smtlib_bin(BVNumber::bit_right_shift(v, m), e) + " " + to_smtlib_bin(v, m) + ")";
}

// ---------------------------------------------------------------- sorts

std::string SmtLibTermPrinter::to_smtlib(Type const* t) {
    auto cached = name_of_type.find(t);
    if (cached != name_of_type.end()) {
        return cached->second;
    }
    TermManager* mgr = term_manager;
    // Callers writing v1 have to leave Bool out themselves, as the function case below does for a
    // Bool result. A Bool argument sort in v1 ends here as an error.
    if (smtlib1 && t == mgr->get_bool_type()) {
        throw error("SMT-LIB v1 format doesn't have an explicit Bool type");
    }
    std::uint64_t w = 0;
    std::uint64_t e = 0;
    std::uint64_t m = 0;
    std::string text;
    if (!smtlib1) {
        // Arrays nest as deep as the input makes them: written from an explicit stack of
        // pending pieces (a sort, or literal text to copy), caching only the sort asked for.
        std::vector<std::pair<Type const*, const char*>> todo;
        todo.emplace_back(t, nullptr);
        while (!todo.empty()) {
            auto item = todo.back();
            todo.pop_back();
            // A pending item with no sort is literal text to copy; otherwise it is a sort still to
            // be written.
            if (!item.first) {
                text += item.second;
                continue;
            }
            Type const* u = item.first;
            auto c = name_of_type.find(u);
            Type const* index = nullptr;
            Type const* element = nullptr;
            if (c != name_of_type.end()) {
                text += c->second;
            } else if (mgr->is_array_type(u, &index, &element)) {
                text += "(Array ";
                // The stack returns the last piece first, so the pieces are pushed in reverse: the
                // index sort comes off next, then the space, the element sort and the closing
                // parenthesis. Nested arrays in either place expand on the same stack without
                // recursion.
                todo.emplace_back(nullptr, ")");
                todo.emplace_back(element, nullptr);
                todo.emplace_back(nullptr, " ");
                todo.emplace_back(index, nullptr);
            } else if (mgr->is_bv_type(u, &w)) {
                text += "(_ BitVec " + std::to_string(w) + ")";
            } else if (mgr->is_fp_type(u, &e, &m)) {
                text += "(_ FloatingPoint " + std::to_string(e) + " " + std::to_string(m + 1) + ")";
            } else if (u->is_simple()) {
                // A simple sort reaches this point only if it has no cached text, and is then
                // written in bars whether its name needs them or not.
                text += quote_v2(u->get_name(), true);
            } else if (!mgr->is_function_type(u)) {
                // An instance of a declared parametric sort: the sort and its arguments.
                const std::vector<Type const*>& parts = u->get_components();
                text += "(";
                todo.emplace_back(nullptr, ")");
                // The parts are pushed from last to first, and the space pushed after a part comes
                // off before it, so every part but the first gets one in front. The test i-- > 0
                // lets the unsigned index count down to 0 without wrapping.
                for (std::size_t i = parts.size(); i-- > 0;) {
                    todo.emplace_back(parts[i], nullptr);
                    if (i != 0) todo.emplace_back(nullptr, " ");
                }
            }
            // A function sort has no text of its own: declarations write it part by part.
        }
    } else {
        std::vector<Type const*> args;
        Type const* result = nullptr;
        Type const* index = nullptr;
        Type const* element = nullptr;
        // A v1 signature is the argument sorts, each followed by a space, then the result. A Bool
        // result is left out, because v1 declares predicates without one: arguments A and B with
        // result Bool give "A B " with the trailing space.
        if (mgr->is_function_type(t, &args, &result)) {
            for (Type const* a : args) {
                text += to_smtlib(a) + " ";
            }
            if (result != mgr->get_bool_type()) {
                text += to_smtlib(result);
            }
        } else if (mgr->is_array_type(t, &index, &element)) {
            // The v1 printer has the bare name Array for Int to Int, and Array[32:8] for 32-bit
            // indices with 8-bit elements. Other index or element sorts throw.
            if (index == mgr->get_int_type() && element == mgr->get_int_type()) {
                text = "Array";
            } else {
                std::uint64_t iw = 0;
                std::uint64_t ew = 0;
                if (!mgr->is_bv_type(index, &iw)) {
                    throw error("unsupported index type for Array: " + index->to_str());
                }
                if (!mgr->is_bv_type(element, &ew)) {
                    throw error("unsupported element type for Array: " + element->to_str());
                }
                text = "Array[" + std::to_string(iw) + ":" + std::to_string(ew) + "]";
            }
        } else if (mgr->is_bv_type(t, &w)) {
            text = "BitVec[" + std::to_string(w) + "]";
        } else if (mgr->is_fp_type(t) || t == mgr->get_fprounding_type()) {
            throw error("type " + t->to_str() + " unsupported in SMT-LIB v1");
        } else if (t->is_simple()) {
            text = to_smtlib(t->get_name());
        }
    }
    // The entry is stored only once the text is complete, so a sort that threw above is not cached
    // and throws again on the next call.
    name_of_type[t] = text;
    return text;
}

}  // namespace tarn
