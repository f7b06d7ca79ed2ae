// Copying terms, symbols and types from one manager into another. The working object of one
// copy operation caches the images of types, symbols and terms, so each is rebuilt once; terms
// are walked by the visitor (no recursion) and types with an explicit stack.
#include <climits>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {

// Maps everything belonging to src onto its counterpart in dst. visit copies a term through
// copy_symbol, which in turn uses copy_type, and each level keeps its own cache keyed by the
// source pointer. One object serves one pair of managers, since the cached images are pointers
// owned by dst.
class TermCopyCallback {
  public:
    TermCopyCallback(TermManager* dst, TermManager const* src, const TermManager::TermMap& map)
        : dst(dst),
          dst_universe(dst->universe.get()),
          src(src),
          src_universe(src->universe.get()),
          map(map) {
        // The standard sorts map to their counterparts directly (rebuilding them by name
        // would record them as declared sorts).
        const Type* pairs[][2] = {
            {src->bool_type, dst->bool_type},
            {src->real_type, dst->real_type},
            {src->int_type, dst->int_type},
            {src->fprounding_type, dst->fprounding_type},
            {src->array_type, dst->array_type},
            {src->bitvec_type, dst->bitvec_type},
            {src->fp_type, dst->fp_type},
            {src_universe->get_application_type(), dst_universe->get_application_type()},
        };
        // These entries also settle the heads of compound types: when a function type is rebuilt,
        // its application head is found in the cache like an already copied component.
        for (const auto& p : pairs) {
            type_cache[p[0]] = p[1];
        }
    }

    Type const* copy_type(Type const* t);
    Symbol const* copy_symbol(Symbol const* s);
    int visit(Term_ const* t, bool pre);

    // The result of find is not checked, so t must have been visited or substituted before.
    Term_ const* image(Term_ const* t) const { return term_cache.find(t)->second; }

  private:
    Symbol const* copy_by_name(Symbol const* s);

    TermManager* dst;
    TypeUniverse* dst_universe;
    TermManager const* src;
    TypeUniverse const* src_universe;
    // Held by reference, so the caller's map has to outlive this object.
    const TermManager::TermMap& map;
    TermManager::TermMap term_cache;
    hsh::HashMap<Type const*, Type const*> type_cache;
    hsh::HashMap<Symbol const*, Symbol const*> symbol_cache;
    // Scratch list for the arguments of the term being rebuilt, kept as a member so its storage is
    // reused from term to term.
    std::vector<Term_ const*> args;
};

Type const* TermCopyCallback::copy_type(Type const* t) {
    auto hit = type_cache.find(t);
    if (hit != type_cache.end()) {
        return hit->second;
    }
    // Post-order over the components that need copying first.
    std::vector<Type const*> stack;
    std::vector<Type const*> comps;
    stack.push_back(t);
    while (!stack.empty()) {
        Type const* u = stack.back();
        // A type can be pushed more than once before it is copied. In a function from S to S, S is
        // pushed twice; the first pop copies it and the second ends here.
        if (type_cache.find(u) != type_cache.end()) {
            stack.pop_back();
            continue;
        }
        Type const* image = nullptr;
        std::uint64_t w, e, m;
        TermManager::SymbolSet values;
        // Arrays are recognised up front because they need their own rebuilding step, and the
        // floating-point and enumeration tests are skipped for them.
        bool array = src->is_array_type(u);
        if (src->is_bv_type(u, &w)) {
            image = dst->get_bv_type(w);
        } else if (!array && src->is_fp_type(u, &e, &m)) {
            image = dst->get_fp_type(e, m);
        } else if (!array && src->is_enum_type(u, &values)) {
            std::vector<std::string> names;
            for (Symbol const* v : values) {
                names.push_back(v->get_name());
            }
            // An enumeration is rebuilt from its name and the names of its values, so no source
            // symbol reaches the destination.
            image = dst->get_enum_type(u->get_name(), names);
        } else if (u->is_simple()) {
            image = dst->get_simple_type(u->get_name(), false);
        } else {
            const auto& cs = u->get_components();
            bool pending = false;
            // The array head is skipped because get_array_type supplies the destination's own; for
            // other compound types component 0 must be translated too.
            for (std::size_t k = array ? 1 : 0; k < cs.size(); ++k) {
                if (type_cache.find(cs[k]) == type_cache.end()) {
                    stack.push_back(cs[k]);
                    pending = true;
                }
            }
            // u stays on the stack beneath its components and is examined again once they are
            // cached, at which point nothing is pending.
            if (pending) {
                continue;
            }
            if (array) {
                image = dst->get_array_type(type_cache.find(cs[1])->second,
                                            type_cache.find(cs[2])->second);
            } else {
                comps.clear();
                for (Type const* c : cs) {
                    comps.push_back(type_cache.find(c)->second);
                }
                image = dst_universe->make_type(comps);
            }
        }
        type_cache[u] = image;
        stack.pop_back();
    }
    return type_cache.find(t)->second;
}

// Operators with parameters are taken apart by the source's recogniser and remade by the
// destination's constructor, so they land in the destination's own families. For example,
// bvextract_7_4_8 yields 7, 4 and 8, which are passed to make_bv_extract_symbol.
Symbol const* TermCopyCallback::copy_symbol(Symbol const* s) {
    auto hit = symbol_cache.find(s);
    if (hit != symbol_cache.end()) {
        return hit->second;
    }
    SymbolTag::tag tag = src->get_tag(s);
    Symbol const* image = nullptr;
    std::uint64_t a = 0, b = 0, c = 0;
    Type const* t1 = nullptr;
    Type const* t2 = nullptr;
    switch (tag) {
        case SymbolTag::EQ:
            // The recogniser's return value is ignored here and in the cases below, since the tag
            // has already identified the operator; the call is made for its outputs.
            src->is_equality(s, &t1);
            image = dst->make_equality_symbol(copy_type(t1));
            break;
        case SymbolTag::ITE:
            src->is_term_ite(s, &t1);
            image = dst->make_term_ite_symbol(copy_type(t1));
            break;
        case SymbolTag::INT_MOD_CONGR: {
            QNumber n;
            src->is_int_modular_congruence(s, &n);
            image = dst->make_int_modular_congruence_symbol(n);
            break;
        }
        case SymbolTag::BV_CONCAT:
            src->is_bv_concat(s, &a, &b);
            image = dst->make_bv_concat_symbol(a, b);
            break;
        case SymbolTag::BV_EXTRACT:
            src->is_bv_extract(s, &a, &b, &c);
            image = dst->make_bv_extract_symbol(a, b, c);
            break;
        case SymbolTag::BV_ROL:
        case SymbolTag::BV_ROR:
        case SymbolTag::BV_ZEXT:
        case SymbolTag::BV_SEXT:
            src->is_bv_index_symbol(tag, s, &a, &b);
            image = dst->make_bv_index_symbol(tag, a, b);
            break;
        case SymbolTag::ARRAY_READ:
        case SymbolTag::ARRAY_WRITE:
        case SymbolTag::ARRAY_CONST:
            src->is_array_symbol(tag, s, &t1, &t2);
            t1 = copy_type(t1);
            image = dst->make_array_symbol(tag, t1, copy_type(t2));
            break;
        case SymbolTag::FP_CAST:
        case SymbolTag::FP_FROM_SBV:
        case SymbolTag::FP_FROM_UBV:
        case SymbolTag::FP_TO_SBV:
        case SymbolTag::FP_TO_UBV:
        case SymbolTag::FP_AS_IEEEBV:
        case SymbolTag::FP_FROM_IEEEBV:
            // The key describes the conversion without reference to any source type, so it is
            // passed on as it is. key_of is dereferenced unchecked, which relies on every symbol
            // with such a tag being registered in its family.
            image = dst->make_fp_conv_symbol(
                tag, *src->fp_cast_families[TermManager::fp_cast_slot(tag)].key_of(s));
            break;
        case SymbolTag::FORALL:
        case SymbolTag::EXISTS:
            src->is_quantifier(tag, s, &t1);
            image = dst->make_quantifier_symbol(tag, copy_type(t1));
            break;
        default:
            // These range tests depend on the order of the tag enumeration. A tag placed inside
            // one of the ranges is handled by that family's recogniser and constructor, so it must
            // have the same parameters.
            if (tag >= SymbolTag::FP_EQ && tag <= SymbolTag::FP_ISPOS) {
                src->is_fp_symbol(tag, s, &a, &b);
                image = dst->make_fp_symbol(tag, a, b);
            } else if ((tag >= SymbolTag::BV_NOT && tag <= SymbolTag::BV_ASHR) ||
                       (tag >= SymbolTag::INT_FROM_UBV && tag <= SymbolTag::INT_TO_BV)) {
                src->is_bv_symbol(tag, s, &a);
                image = dst->make_bv_symbol(tag, a);
            } else {
                image = copy_by_name(s);
            }
            break;
    }
    symbol_cache[s] = image;
    return image;
}

// Handles symbols identified by name rather than by family parameters. The destination's signature
// is asked first, then variables, numbers and remaining symbols are created in different ways.
Symbol const* TermCopyCallback::copy_by_name(Symbol const* s) {
    Signature* sig = dst->signature.get();
    const char* name = s->get_name();
    if (Symbol const* d = sig->get_symbol(name)) {
        return d;
    }
    if (src->is_variable(s)) {
        // The name is free here, so the variable keeps it exactly; a fresh variable's name
        // ("'" and digits) also moves this manager's counter past it.
        Symbol const* v = sig->add_symbol(name, copy_type(s->get_type()));
        unsigned long long n = 0;
        const char* p = name + 1;
        // Stopping once n reaches UINT_MAX keeps a long run of digits from overflowing the
        // accumulator.
        for (; *p >= '0' && *p <= '9' && n < UINT_MAX; ++p) {
            n = n * 10 + static_cast<unsigned long long>(*p - '0');
        }
        // The counter moves only if digits fill the rest of the name and their value is not below
        // it. With the counter at 10, '41 sets it to 42, while '7 and '41a leave it alone. The
        // UINT_MAX bound makes n + 1 fit in 32 bits.
        if (*p == '\0' && p != name + 1 && n < UINT_MAX && n >= dst->fresh_var_counter) {
            dst->fresh_var_counter = static_cast<std::uint32_t>(n + 1);
        }
        return v;
    }
    QNumber v;
    // The value alone does not determine a number: 5 may be a bit-vector, a floating-point bit
    // pattern or an ordinary number, so the type selects the constructor and supplies the widths.
    if (src->is_number(s, &v)) {
        Type const* t = s->get_type();
        std::uint64_t w, e, m;
        if (src->is_bv_type(t, &w)) {
            return dst->make_bv_number(v, w)->get_symbol();
        }
        if (src->is_fp_type(t, &e, &m)) {
            return dst->make_fp_bits_number(v, e, m)->get_symbol();
        }
        return dst->make_number(v)->get_symbol();
    }
    Type const* t = copy_type(s->get_type());
    // Copying an enumeration declares its values, this one among them.
    if (Symbol const* d = sig->get_symbol(name)) {
        return d;
    }
    return dst->make_symbol(name, t);
}

int TermCopyCallback::visit(Term_ const* t, bool pre) {
    // Without substitutions m is the end iterator, and the map is not searched for each term.
    auto m = map.empty() ? map.end() : map.find(t);
    if (pre) {
        if (m != map.end()) {
            // The replacement is stored as is, so the terms in the map's values must already
            // belong to the destination manager.
            term_cache[t] = m->second;
            return 1;
        }
        return 2;
    }
    // The image was set on the way down; rebuilding the term here would overwrite the
    // substitution.
    if (m != map.end()) {
        return 2;
    }
    Symbol const* s = copy_symbol(t->get_symbol());
    args.clear();
    for (Term_ const* c : *t) {
        // Children must have their images before the parent's second visit. A substituted child
        // contributes its replacement, which is how a substitution reaches the enclosing terms.
        args.push_back(term_cache.find(c)->second);
    }
    term_cache[t] = dst->make_term(s, args);
    return 2;
}

// ------------------------------------------------------------------ operations

Term_ const* TermManager::copy_term(TermManager const* src, Term_ const* t) {
    // The temporary empty map lives until the call returns, so the reference kept by the callback
    // stays valid throughout.
    return copy_term_with_subst(src, t, TermMap());
}

Term_ const* TermManager::copy_term_with_subst(TermManager const* src, Term_ const* t,
                                               const TermMap& map) {
    TermCopyCallback cb(this, src, map);
    TermVisitor<TermCopyCallback> visitor(&cb, true);
    visitor.visit(t, false);
    return cb.image(t);
}

void TermManager::copy_terms(TermManager const* src, const std::vector<Term_ const*>& in,
                             std::vector<Term_ const*>& out, bool use_visit_marks) {
    if (in.empty()) {
        return;
    }
    // A named map is needed because the callback stores a reference; a temporary passed to its
    // constructor would be gone before the first visit.
    TermMap none;
    TermCopyCallback cb(this, src, none);
    TermVisitor<TermCopyCallback> visitor(&cb, true, use_visit_marks ? &visit_marks : nullptr);
    // All terms share one callback, so a subterm common to several inputs is rebuilt once. Results
    // are appended to out in input order, and whatever out already holds is kept.
    for (Term_ const* t : in) {
        visitor.visit(t, true);
        out.push_back(cb.image(t));
    }
}

void TermManager::copy_symbols(TermManager const* src, const std::vector<Symbol const*>& in,
                               std::vector<Symbol const*>& out) {
    if (in.empty()) {
        return;
    }
    TermMap none;
    TermCopyCallback cb(this, src, none);
    // The shared callback also carries the type cache across symbols, so a type used by several of
    // them is translated once.
    for (Symbol const* s : in) {
        out.push_back(cb.copy_symbol(s));
    }
}

void TermManager::copy_types(TermManager const* src, const std::vector<Type const*>& in,
                             std::vector<Type const*>& out) {
    if (in.empty()) {
        return;
    }
    TermMap none;
    TermCopyCallback cb(this, src, none);
    for (Type const* t : in) {
        out.push_back(cb.copy_type(t));
    }
}

}  // namespace tarn
