// Sorts in the term manager: how bit-vector, array, function, tuple-like, declared and
// enumerated sorts are encoded as types of the universe, and the side tables that map widths,
// names and enumerations to their types and back.
#include <limits>

#include "terms/termmanager.h"

namespace tarn {

namespace {

// The widths of FP(e, m) as the sort (_ FloatingPoint e s) writes them: s counts the hidden
// bit, so messages name what the script wrote.
std::string fp_sort_widths(std::uint64_t e, std::uint64_t m) {
    const std::string s = m == std::numeric_limits<std::uint64_t>::max()
                              ? "18446744073709551616"  // 2^64, the one m + 1 that wraps
                              : std::to_string(m + 1);
    return std::to_string(e) + ", " + s;
}

}  // namespace

Type const* TermManager::get_simple_type(const std::string& name, bool lookup_only) {
    auto it = declared_sorts.find(name);
    if (it != declared_sorts.end()) {
        return it->second;
    }
    if (lookup_only) {
        return nullptr;
    }
    Type const* t = universe->make_type(name);
    declared_sorts.insert(std::make_pair(name, t));
    return t;
}

Type const* TermManager::get_type_from_width(std::uint64_t w) {
    auto it = width_types.find(w);
    if (it != width_types.end()) {
        return it->second;
    }
    Type const* t = universe->make_type(std::to_string(w));
    // A declared sort of the same name is the same object; it must not be withdrawn from
    // under the bit-vector types that use it.
    universe->set_permanent(t);
    width_types.insert(std::make_pair(w, t));
    type_widths.insert(std::make_pair(t, w));
    return t;
}

std::uint64_t TermManager::get_width_from_type(Type const* t) const {
    auto it = type_widths.find(t);
    return it == type_widths.end() ? 0 : it->second;
}

Type const* TermManager::get_bv_type(std::uint64_t w) {
    if (w > max_width) {
        throw error("bit-vector width too large: " + std::to_string(w) + " (max is " +
                    std::to_string(max_width) + ")");
    }
    Type const* wt = get_type_from_width(w);
    type_buf.clear();
    type_buf.push_back(bitvec_type);
    type_buf.push_back(wt);
    return universe->make_type(type_buf);
}

bool TermManager::is_bv_type(Type const* t, std::uint64_t* w) const {
    const auto& comps = t->get_components();
    if (comps.size() != 2 || comps[0] != bitvec_type) {
        return false;
    }
    // A user sort named BitVec applied to a non-width sort has the same shape.
    auto it = type_widths.find(comps[1]);
    if (it == type_widths.end()) {
        return false;
    }
    if (w) {
        *w = it->second;
    }
    return true;
}

void TermManager::check_fp_size(std::uint64_t e, std::uint64_t m) const {
    // Each bounded first, so 1 + e + m (the width of the bit pattern) cannot wrap.
    if (e > max_width || m > max_width || e + m >= max_width) {
        throw error(
            "too large exponent and/or mantissa width for FP numbers: " + fp_sort_widths(e, m) +
            " (max total width is " + std::to_string(max_width) + ")");
    }
}

Type const* TermManager::get_fp_type(std::uint64_t e, std::uint64_t m) {
    if (type_checking && (e < 2 || m < 2)) {
        throw error("too small exponent and/or mantissa width for FP numbers: " +
                    fp_sort_widths(e, m) + " (min is 2, 3)");
    }
    check_fp_size(e, m);
    IEEEFloat::format f(e, m);
    Type const* ft;
    auto it = format_types.find(f);
    if (it != format_types.end()) {
        ft = it->second;
    } else {
        ft = universe->make_type(std::to_string(e) + ":" + std::to_string(m));
        universe->set_permanent(ft);
        format_types.insert(std::make_pair(f, ft));
        type_formats.insert(std::make_pair(ft, f));
    }
    type_buf.clear();
    type_buf.push_back(fp_type);
    type_buf.push_back(ft);
    return universe->make_type(type_buf);
}

bool TermManager::is_fp_type(Type const* t, std::uint64_t* e, std::uint64_t* m) const {
    const auto& comps = t->get_components();
    if (comps.size() != 2 || comps[0] != fp_type) {
        return false;
    }
    // A user sort named FP applied to a non-format sort has the same shape.
    auto it = type_formats.find(comps[1]);
    if (it == type_formats.end()) {
        return false;
    }
    if (e) {
        *e = it->second.exp_width;
    }
    if (m) {
        *m = it->second.mant_width;
    }
    return true;
}

Type const* TermManager::get_array_type(Type const* index, Type const* element) {
    if (forbid_bool_args && (index == bool_type || element == bool_type)) {
        throw error("Arrays with Bool as argument are not supported");
    }
    if (is_function_type(index) || is_function_type(element)) {
        throw error("Arrays with functions as arguments are not supported");
    }
    type_buf.clear();
    type_buf.push_back(array_type);
    type_buf.push_back(index);
    type_buf.push_back(element);
    return universe->make_type(type_buf);
}

Type const* TermManager::get_function_type(const std::vector<Type const*>& fargs,
                                           Type const* result) {
    type_buf.clear();
    type_buf.push_back(universe->get_application_type());
    for (Type const* a : fargs) {
        if (is_function_type(a)) {
            throw error("Higher-order functions not supported");
        }
        if (forbid_bool_args && a == bool_type) {
            throw error("Functions with Bool arguments not supported");
        }
        type_buf.push_back(a);
    }
    if (is_function_type(result)) {
        throw error("Higher-order functions not supported");
    }
    type_buf.push_back(result);
    return universe->make_type(type_buf);
}

Type const* TermManager::get_compound_type(const std::vector<Type const*>& components) {
    for (Type const* c : components) {
        if (is_function_type(c)) throw error("Higher-order compound types not supported");
        // A script meets this as (P Bool) of a sort declared with parameters.
        if (forbid_bool_args && c == bool_type) {
            throw error("Declared sorts with Bool as argument are not supported");
        }
    }
    return universe->make_type(components);
}

bool TermManager::is_function_type(Type const* t, std::vector<Type const*>* fargs,
                                   Type const** result) const {
    const auto& comps = t->get_components();
    if (comps.size() <= 2 || comps[0] != universe->get_application_type()) {
        return false;
    }
    if (fargs) {
        fargs->assign(comps.begin() + 1, comps.end() - 1);
    }
    if (result) {
        *result = comps.back();
    }
    return true;
}

Type const* TermManager::get_supertype(Type const* a, Type const* b) const {
    if (universe->is_subtype(a, b)) {
        return b;
    }
    if (universe->is_subtype(b, a)) {
        return a;
    }
    throw error("unrelated types: " + sort_text(a) + " and " + sort_text(b));
}

std::string TermManager::sort_text(Type const* t) const {
    // Sorts nest as deep as the input makes them: an explicit stack of pending pieces, each a
    // sort or (when the sort is null) literal text.
    std::string out;
    std::vector<std::pair<Type const*, const char*>> todo;
    todo.emplace_back(t, nullptr);
    while (!todo.empty()) {
        auto item = todo.back();
        todo.pop_back();
        Type const* u = item.first;
        std::uint64_t w = 0;
        std::uint64_t e = 0;
        if (!u) {
            out += item.second;
        } else if (u == fprounding_type) {
            out += "RoundingMode";
        } else if (u->is_simple()) {
            out += u->to_str();
        } else if (is_bv_type(u, &w)) {
            out += "(_ BitVec " + std::to_string(w) + ")";
        } else if (is_fp_type(u, &e, &w)) {
            out += "(_ FloatingPoint " + std::to_string(e) + " " + std::to_string(w + 1) + ")";
        } else {
            // Arrays, functions and applied declared sorts: the components in parentheses.
            const auto& comps = u->get_components();
            out += '(';
            todo.emplace_back(nullptr, ")");
            for (std::size_t i = comps.size(); i-- > 0;) {
                todo.emplace_back(comps[i], nullptr);
                if (i > 0) todo.emplace_back(nullptr, " ");
            }
        }
    }
    return out;
}

Type const* TermManager::get_enum_type(const std::string& name,
                                       const std::vector<std::string>& values) {
    if (Type const* t = get_simple_type(name, true)) {
        auto it = enum_types.find(t);
        if (it == enum_types.end()) {
            throw error("type `" + name + "' already declared");
        }
        // The same declaration again: exactly the values of the sort, each once.
        const hsh::HashSet<Symbol const*>& known = it->second;
        hsh::HashSet<Symbol const*> matched;
        for (const std::string& v : values) {
            Symbol const* s = signature->get_symbol(v);
            if (!s || known.find(s) == known.end() || !matched.insert(s).second) {
                break;
            }
        }
        if (matched.size() == values.size() && matched.size() == known.size()) {
            return t;
        }
        throw error("enum type `" + name + "' already declared, but with different domain");
    }
    // A built-in sort (Int, a width type, ...) is not a declared sort but still taken.
    if (Type const* t = universe->find_type(name)) {
        if (universe->is_permanent(t)) {
            throw error("type `" + name + "' already declared");
        }
    }
    // Validate every value before anything is created, so a failure leaves nothing behind.
    hsh::HashSet<std::string> seen;
    for (const std::string& v : values) {
        check_user_name(v);
        if (signature->get_symbol(v) || !seen.insert(v).second) {
            throw error("symbol `" + v + "' already declared");
        }
    }
    Type const* t = get_simple_type(name, false);
    hsh::HashSet<Symbol const*>& set = enum_types[t];
    for (const std::string& v : values) {
        set.insert(signature->add_symbol(v, t));
    }
    return t;
}

bool TermManager::is_enum_type(Type const* t, hsh::HashSet<Symbol const*>* values) const {
    auto it = enum_types.find(t);
    if (it == enum_types.end()) {
        return false;
    }
    if (values) {
        *values = it->second;
    }
    return true;
}

bool TermManager::is_enum_value(Symbol const* s) const {
    if (enum_types.empty()) {
        return false;
    }
    auto it = enum_types.find(s->get_type());
    return it != enum_types.end() && it->second.find(s) != it->second.end();
}

void TermManager::free_type(Type const* t) {
    if (t->is_simple()) {
        auto it = declared_sorts.find(t->get_name());
        if (it != declared_sorts.end() && it->second == t) {
            declared_sorts.erase(t->get_name());
        }
        auto eit = enum_types.find(t);
        if (eit != enum_types.end()) {
            // The values go with their sort, so the same enumeration can be declared again
            // (for instance after a pop); terms built on them stay valid.
            for (Symbol const* s : eit->second) {
                if (signature->get_symbol(s->get_name()) == s) {
                    signature->remove_symbol(s->get_name());
                }
            }
            enum_types.erase(t);
            unused_name_hint.clear();
        }
    }
    universe->remove_type(t);
}

}  // namespace tarn
