// Attributes of an optimization objective as the SMT-LIB v2 grammar collects them from
// ":id", ":signed", ":weight" and ":dweight". A plain value: the weight term belongs to the
// term manager.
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

    void set_weight(Term_ const* w) { weight = w; }
    void set_id(std::string s) { id = std::move(s); }
    void set_signed(bool s) { is_signed = s; }
};

}  // namespace opt
}  // namespace tarn
