// Array operators: read, write and constant array, one symbol per (index, element) pair.
// There is no recogniser table: the tag identifies the operator and the symbol's own type
// gives the index and element types back.
#include <string>

#include "terms/termmanager.h"

namespace tarn {

namespace {

// Indexed by the tag's distance from ARRAY_READ, so the order here must follow the order of the
// three array tags. The index and element type texts are appended to the prefix.
const char* const array_op_names[3] = {"read_", "write_", "const_"};

}  // namespace

// A type counts as an array when it has exactly three components headed by this manager's
// array_type, compared by pointer. Either output may be null, and neither is written when the
// answer is false.
bool TermManager::is_array_type(Type const* t, Type const** index, Type const** element) const {
    const auto& comps = t->get_components();
    if (comps.size() != 3 || comps[0] != array_type) {
        return false;
    }
    if (index) {
        *index = comps[1];
    }
    if (element) {
        *element = comps[2];
    }
    return true;
}

Symbol const* TermManager::make_array_symbol(SymbolTag::tag tag, Type const* index,
                                             Type const* element) {
    // This relies on the write and const tags directly following ARRAY_READ. The subtraction is
    // not range-checked, so callers must pass one of those three tags.
    unsigned slot = tag - SymbolTag::ARRAY_READ;
    ArrayCache& cache = array_caches[slot];
    ArrIndex key{index, element};
    if (!cache.empty()) {
        auto it = cache.find(key);
        if (it != cache.end()) {
            return it->second;
        }
    }
    // The array type is made before the function type is composed in the type buffer.
    Type const* a = get_array_type(index, element);
    Type const* t;
    if (tag == SymbolTag::ARRAY_READ) {
        t = make_function_type_unchecked({a, index, element});
    } else if (tag == SymbolTag::ARRAY_WRITE) {
        t = make_function_type_unchecked({a, index, element, a});
    } else {
        // The result type comes last in these lists: const takes an element and returns the array,
        // while read takes the array and an index and returns an element.
        t = make_function_type_unchecked({element, a});
    }
    std::string name = array_op_names[slot];
    name += type_text(index);
    name += '_';
    name += type_text(element);
    Symbol const* s = add_family_symbol(name, t, tag);
    // The entry is stored only after the symbol exists, so an exception on the way leaves no null
    // entry for a later lookup to return.
    cache.insert(std::make_pair(key, s));
    return s;
}

Term_ const* TermManager::make_array_read(Term_ const* a, Term_ const* i) {
    Type const* index;
    Type const* element;
    // index and element stay uninitialised when the test fails, so the throw has to come before
    // their use.
    if (!is_array_type(output_type(a), &index, &element)) {
        throw error("type error. term " + a->to_shallow_str() + " is not an array");
    }
    return make_bin(make_array_read_symbol(index, element), a, i, "make_array_read");
}

Term_ const* TermManager::make_array_write(Term_ const* a, Term_ const* i, Term_ const* e) {
    Type const* index;
    Type const* element;
    if (!is_array_type(output_type(a), &index, &element)) {
        throw error("type error. term " + a->to_shallow_str() + " is not an array");
    }
    return make_ternary(make_array_write_symbol(index, element), a, i, e, "make_array_write");
}

Term_ const* TermManager::make_array_const(Type const* t, Term_ const* v) {
    Type const* index;
    Type const* element;
    if (!is_array_type(t, &index, &element)) {
        throw error("type error. type " + sort_text(t) + " is not an array");
    }
    return make_unary(make_array_const_symbol(index, element), v, "make_array_const");
}

bool TermManager::is_array_symbol(SymbolTag::tag tag, Symbol const* s, Type const** index,
                                  Type const** element) const {
    if (tags.empty()) {
        return false;
    }
    auto it = tags.find(s);
    if (it == tags.end() || it->second != tag) {
        return false;
    }
    // Component 0 of a function type is its head, so component 1 is the first argument. For read
    // and write that is the array; const has the array only as its result.
    Type const* a =
        tag == SymbolTag::ARRAY_CONST ? s->get_output_type() : s->get_type()->get_components()[1];
    if (index) {
        *index = a->get_components()[1];
    }
    if (element) {
        *element = a->get_components()[2];
    }
    return true;
}

}  // namespace tarn
