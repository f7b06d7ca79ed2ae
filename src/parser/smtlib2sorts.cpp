// Sort templates shared by the SMT-LIB v2 readers: placeholders and instantiation.
#include <string>
#include <vector>

#include "parser/smtlib2abstractparser.h"
#include "terms/termmanager.h"

namespace tarn {

Type const* SmtLib2AbstractParser::ParametricType::placeholder(TermManager* mgr, std::uint64_t i) {
    // The leading dot makes the name reserved, so a script cannot declare a sort that clashes with
    // a placeholder.
    return mgr->get_simple_type(".sort_param_" + std::to_string(i), false);
}

Type const* SmtLib2AbstractParser::ParametricType::instantiate(const Map& map) const {
    // Seeding the memo with the substitution makes mapped sorts resolve before the is_simple test,
    // which would keep them as they are.
    Map memo(map);
    std::vector<Type const*> stack{body};
    std::vector<Type const*> args;
    while (!stack.empty()) {
        Type const* t = stack.back();
        // A sort can be on the stack twice, for example as both components of one array; the
        // second copy is dropped here.
        if (memo.find(t) != memo.end()) {
            stack.pop_back();
            continue;
        }
        if (t->is_simple()) {
            memo[t] = t;
            stack.pop_back();
            continue;
        }
        const bool function = mgr->is_function_type(t);
        const auto& comps = t->get_components();
        args.clear();
        bool pushed = false;
        // Function types are rebuilt from arguments and result, so component 0 is skipped; other
        // compounds keep it as args[0].
        for (std::size_t i = function ? 1 : 0; i < comps.size(); ++i) {
            auto it = memo.find(comps[i]);
            if (it != memo.end()) {
                args.push_back(it->second);
            } else {
                stack.push_back(comps[i]);
                pushed = true;
            }
        }
        // The sort stays on the stack until its components are in the memo, then args is collected
        // afresh. Array .sort_param_1 Int with Int for the placeholder ends in get_array_type(Int,
        // Int).
        if (pushed) continue;
        Type const* result;
        if (function) {
            Type const* res = args.back();
            args.pop_back();
            result = mgr->get_function_type(args, res);
        } else if (mgr->is_array_type(t)) {
            // Through the array constructor, so an array over Bool is refused as one.
            result = mgr->get_array_type(args[1], args[2]);
        } else {
            result = mgr->get_compound_type(args);
        }
        memo[t] = result;
        stack.pop_back();
    }
    return memo.find(body)->second;
}

Type const* SmtLib2AbstractParser::SortParams::declared(TermManager* mgr,
                                                       const std::string& name) {
    // Standard sorts, widths and the like are in the type universe without being declared.
    const bool fresh = mgr->get_simple_type(name, true) == nullptr &&
                       mgr->get_type_universe()->find_type(name) == nullptr;
    // Must follow the freshness test, which would otherwise find the sort made here.
    Type const* t = mgr->get_simple_type(name, false);
    params.emplace_back(name, fresh ? t : nullptr);
    return t;
}

std::string SmtLib2AbstractParser::SortParams::check(const std::vector<Type const*>& sorts) const {
    if (sorts.size() > params.size()) return "sort parameter names an existing sort";
    // Compares with the latest declarations: 3 recorded and 2 given start at index 1.
    const std::size_t from = params.size() - sorts.size();
    for (std::size_t i = 0; i < sorts.size(); ++i) {
        const auto& p = params[from + i];
        // Tested before the null check, since a repeated name is recorded as existing and would
        // get the wrong message.
        for (std::size_t j = from; j < from + i; ++j) {
            if (params[j].first == p.first) return "duplicate sort parameter `" + p.first + "'";
        }
        if (p.second == nullptr || p.second != sorts[i]) {
            return "sort parameter `" + p.first + "' names an existing sort";
        }
    }
    return std::string();
}

void SmtLib2AbstractParser::SortParams::release(TermManager* mgr) {
    for (const auto& p : params) {
        if (p.second != nullptr) mgr->free_type(p.second);
    }
    // Emptying the list makes a second release harmless, as when define_sort releases and
    // parse_list's handler does so again.
    params.clear();
}

}  // namespace tarn
