// Numerals: 0-ary symbols named by the text of their value, with the value recorded in the
// number table. The table is the only truth: a symbol is a numeral exactly when it has an
// entry, never because of its name. Rational numerals are also cached by value.
#include "terms/termmanager.h"

namespace tarn {

// Always throws; the callers rely on that and do not return afterwards. t is the type of the
// symbol already present, not the type requested.
void TermManager::throw_numeral_clash(const std::string& name, Type const* t) const {
    throw error("a symbol for " + name +
                " already exists, but it has the wrong type: " + t->to_str());
}

bool TermManager::numeral_value(Term_ const* t, QNumber* value) const {
    if (is_number(t->get_symbol(), value)) return true;
    // Operators before their arguments, each shared term once; evaluated in reverse.
    std::vector<Term_ const*> todo{t};
    std::vector<Term_ const*> order;
    hsh::HashMap<Term_ const*, QNumber> values;
    while (!todo.empty()) {
        Term_ const* u = todo.back();
        todo.pop_back();
        if (is_number(u->get_symbol()) || values.find(u) != values.end()) continue;
        const SymbolTag::tag tag = get_tag(u->get_symbol());
        // Any other head symbol makes the call return false. The arity test also guarantees that
        // get_child(0) exists in the loop below.
        if ((tag != SymbolTag::PLUS && tag != SymbolTag::TIMES && tag != SymbolTag::DIVIDE &&
             tag != SymbolTag::FLOOR) ||
            u->get_arity() == 0) {
            return false;
        }
        values[u] = QNumber();
        order.push_back(u);
        for (Term_ const* a : *u) todo.push_back(a);
    }
    auto value_of = [&](Term_ const* a) {
        QNumber v;
        if (!is_number(a->get_symbol(), &v)) v = values[a];
        return v;
    };
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        Term_ const* u = *it;
        const SymbolTag::tag tag = get_tag(u->get_symbol());
        QNumber acc = value_of(u->get_child(0));
        for (std::size_t i = 1; i < u->get_arity(); ++i) {
            const QNumber v = value_of(u->get_child(i));
            if (tag == SymbolTag::PLUS) {
                acc += v;
            } else if (tag == SymbolTag::TIMES) {
                acc *= v;
            } else {
                // Division by zero has no value here, so the whole call fails, even when the
                // division is deep inside t.
                if (v.is_zero()) return false;
                acc /= v;
            }
        }
        if (tag == SymbolTag::FLOOR) acc = acc.floor();
        values[u] = acc;
    }
    *value = values[t];
    return true;
}

// Looks in the value cache first, then for a symbol with the same text, and only then creates one.
// The middle case arises, for instance, after gc, which empties the cache but may keep the symbol.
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
        // An integral value gets the Int type and any other value Real.
        s = signature->add_symbol(name, v.is_integer() ? int_type : real_type);
        QNumber& slot = number_table[s];
        const_cast<Symbol*>(s)->numeral = true;
        slot = v;
        stored = &slot;
    } else {
        auto it = number_table.find(s);
        // A symbol that merely has the text of a number as its name has no table entry and is
        // refused.
        if (it == number_table.end() || !universe->is_subtype(s->get_type(), real_type)) {
            throw_numeral_clash(name, s->get_type());
        }
        stored = &it->second;
    }
    // Map nodes never move, so the key may point into the number table.
    Term_ const* t = bank->make_term(s, nullptr);
    // The key must be the address inside the number table: v belongs to the caller and may be gone
    // when the cache is next searched.
    number_cache.insert(std::make_pair(stored, t));
    return t;
}

// Accepts the integers from 0 to 2^width - 1 and throws for others. With width 8, 255 has 8 bits
// and passes, while 256 needs 9 and is refused.
void TermManager::check_numeral_value(const QNumber& v, std::uint64_t width,
                                      const char* kind) const {
    if (!v.is_integer()) {
        throw error(std::string("can't make a ") + kind +
                    " number from a fractional number: " + v.to_str());
    }
    if (v.is_neg()) {
        throw error(std::string("can't make a ") + kind +
                    " number from a negative number: " + v.to_str());
    }
    // By bit length: 2^width itself is never built, whatever the width.
    if (v.bit_length() > width) {
        throw Exception("the number " + v.to_str() + " doesn't fit in " + std::to_string(width) +
                        " bits");
    }
}

// Shared by bit-vector and FP numerals, whose names carry the width or format. *stored receives
// the address of the value in the number table, which a caller may use as a cache key.
Term_ const* TermManager::make_indexed_numeral(const std::string& name, const QNumber& v,
                                               Type const* t, QNumber const** stored) {
    Symbol const* s = signature->get_symbol(name);
    if (!s) {
        s = signature->add_symbol(name, t);
        QNumber& slot = number_table[s];
        const_cast<Symbol*>(s)->numeral = true;
        slot = v;
        *stored = &slot;
    } else {
        auto it = number_table.find(s);
        // The type must be the very same one, which is stricter than the subtype test in
        // make_number.
        if (s->get_type() != t || it == number_table.end()) {
            throw_numeral_clash(name, s->get_type());
        }
        *stored = &it->second;
    }
    return bank->make_term(s, nullptr);
}

// The range of v is checked only while type_checking is on; otherwise the caller must ensure that
// it fits.
Term_ const* TermManager::make_bv_number(const QNumber& v, std::uint64_t w) {
    if (type_checking) {
        check_numeral_value(v, w, "bv");
    }
    if (!bv_number_cache.empty()) {
        // The width is part of the key because 5 in 8 bits and 5 in 16 bits are different terms,
        // named "5_8" and "5_16".
        auto it = bv_number_cache.find(BvNumeralKey{&v, w});
        if (it != bv_number_cache.end()) {
            return it->second;
        }
    }
    Type const* t = get_bv_type(w);
    name_buf = v.to_str();
    name_buf += '_';
    name_buf += std::to_string(w);
    QNumber const* stored;
    Term_ const* term = make_indexed_numeral(name_buf, v, t, &stored);
    bv_number_cache.insert(std::make_pair(BvNumeralKey{stored, w}, term));
    return term;
}

Term_ const* TermManager::make_fp_bits_number(const QNumber& bits, std::uint64_t e,
                                              std::uint64_t m) {
    check_fp_size(e, m);
    if (type_checking) {
        check_numeral_value(bits, e + m + 1, "FP");
    }
    // The format is validated before the value is decoded in it.
    Type const* t = get_fp_type(e, m);
    QNumber canon;
    try {
        // Decoding and encoding again gives one representative, so bit patterns that decode to the
        // same value share one symbol. Name and table entry both use canon, not bits.
        canon = IEEEFloat::from_bits(bits, IEEEFloat::format(e, m)).get_bits();
    } catch (const Exception& ex) {
        throw error(ex.get_msg());
    }
    name_buf = canon.to_str();
    name_buf += '_';
    name_buf += std::to_string(e);
    name_buf += '_';
    name_buf += std::to_string(m);
    QNumber const* stored;
    // FP numerals have no value cache, so stored is dropped and each call goes through the lookup
    // by name.
    return make_indexed_numeral(name_buf, canon, t, &stored);
}

// rm must be one of the four rounding constants, since the rounding happens now; a variable of
// that sort throws.
Term_ const* TermManager::make_fp_rat_number(const QNumber& value, std::uint64_t e, std::uint64_t m,
                                             Term_ const* rm) {
    Symbol const* s = rm->get_symbol();
    IEEEFloat::rounding_mode mode;
    if (s == rm_even_sym) {
        mode = IEEEFloat::ROUND_NEAREST_EVEN;
    } else if (s == rm_zero_sym) {
        mode = IEEEFloat::ROUND_TOWARD_ZERO;
    } else if (s == rm_plus_inf_sym) {
        mode = IEEEFloat::ROUND_TOWARD_POSITIVE;
    } else if (s == rm_minus_inf_sym) {
        mode = IEEEFloat::ROUND_TOWARD_NEGATIVE;
    } else {
        throw error("unsupported rounding mode: " + rm->to_shallow_str());
    }
    // Called for its effect, before the format is used for rounding; the returned type is not
    // needed.
    get_fp_type(e, m);
    QNumber bits = IEEEFloat::from_number(value, IEEEFloat::format(e, m), mode).get_bits();
    return make_fp_bits_number(bits, e, m);
}

// The sign of kind selects the value: 0 is NaN, positive is plus infinity and negative is minus
// infinity.
Term_ const* TermManager::make_fp_special(std::uint64_t e, std::uint64_t m, int kind) {
    get_fp_type(e, m);
    IEEEFloat f(IEEEFloat::format(e, m), IEEEFloat::ROUND_NEAREST_EVEN);
    if (kind == 0) {
        f.self_nan();
    } else {
        f.self_inf(kind < 0);
    }
    return make_fp_bits_number(f.get_bits(), e, m);
}

Term_ const* TermManager::make_fp_plus_inf(std::uint64_t e, std::uint64_t m) {
    return make_fp_special(e, m, 1);
}

Term_ const* TermManager::make_fp_minus_inf(std::uint64_t e, std::uint64_t m) {
    return make_fp_special(e, m, -1);
}

Term_ const* TermManager::make_fp_nan(std::uint64_t e, std::uint64_t m) {
    return make_fp_special(e, m, 0);
}

// Membership in the number table decides the result. value may be null when only the test matters,
// and stays unchanged on false.
bool TermManager::number_value(Symbol const* s, QNumber* value) const {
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
