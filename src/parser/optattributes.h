// Attributes of an optimization objective as the SMT-LIB v2 grammar collects them from
// ":id", ":signed", ":weight" and ":dweight" (a later one overwrites an earlier one). A plain
// value: the weight term belongs to the term manager.
#pragma once

#include <string>
#include <utility>

#include "terms/termfwd.h"

namespace tarn {
namespace opt {

struct OptAttributes {
    Term_ const* weight = nullptr;
    std::string id;
    bool is_signed = false;

    // Back to the defaults: no weight, no id, unsigned.
    void reset() {
        weight = nullptr;
        id.clear();
        is_signed = false;
    }
    void set_weight(Term_ const* w) { weight = w; }
    void set_id(std::string s) { id = std::move(s); }
    void set_signed(bool s) { is_signed = s; }
    Term_ const* get_weight() const { return weight; }
    std::string get_id() const { return id; }
    bool get_signed() const { return is_signed; }
};

}  // namespace opt
}  // namespace tarn
