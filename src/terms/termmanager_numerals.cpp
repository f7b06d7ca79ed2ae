// Numerals: 0-ary symbols named by the text of their value, with the value recorded in the
// number table. The table is the only truth: a symbol is a numeral exactly when it has an
// entry, never because of its name. Rational numerals are also cached by value.
#include "terms/termmanager.h"

namespace tarn {

void TermManager::throw_numeral_clash(const std::string& name, Type const* t) const {
    throw error("a symbol for " + name +
                " already exists, but it has the wrong type: " + t->to_str());
}

Term_ const* TermManager::make_number(const QNumber& v) {
    if (!number_cache.empty()) {
        auto it = number_cache.find(&v);
        if (it != number_cache.end()) {
            return it->second;
        }
    }
    std::string name = v.to_str();
    Symbol const* s = signature->get_symbol(name);
    QNumber const* stored;
    if (!s) {
        s = signature->add_symbol(name, v.is_integer() ? int_type : real_type);
        QNumber& slot = number_table[s];
        slot = v;
        stored = &slot;
    } else {
        auto it = number_table.find(s);
        if (it == number_table.end() || !universe->is_subtype(s->get_type(), real_type)) {
            throw_numeral_clash(name, s->get_type());
        }
        stored = &it->second;
    }
    // Map nodes never move, so the key may point into the number table.
    Term_ const* t = bank->make_term(s, nullptr);
    number_cache.insert(std::make_pair(stored, t));
    return t;
}

Term_ const* TermManager::make_bv_number(const QNumber& v, std::uint64_t w) {
    if (type_checking) {
        if (!v.is_integer()) {
            throw error("can't make a bv number from a fractional number: " + v.to_str());
        }
        if (v.is_neg()) {
            throw error("can't make a bv number from a negative number: " + v.to_str());
        }
        // By bit length: 2^w itself is never built, whatever w is.
        if (v.bit_length() > w) {
            throw Exception("the number " + v.to_str() + " doesn't fit in " + std::to_string(w) +
                            " bits");
        }
    }
    Type const* t = get_bv_type(w);
    name_buf = v.to_str();
    name_buf += '_';
    name_buf += std::to_string(w);
    Symbol const* s = signature->get_symbol(name_buf);
    if (!s) {
        s = signature->add_symbol(name_buf, t);
        number_table[s] = v;
    } else if (s->get_type() != t || number_table.find(s) == number_table.end()) {
        throw_numeral_clash(name_buf, s->get_type());
    }
    return bank->make_term(s, nullptr);
}

bool TermManager::is_number(Symbol const* s, QNumber* value) const {
    auto it = number_table.find(s);
    if (it == number_table.end()) {
        return false;
    }
    if (value) {
        *value = it->second;
    }
    return true;
}

}  // namespace tarn
