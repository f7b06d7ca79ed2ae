// Sort templates shared by the SMT-LIB v2 readers: placeholders and instantiation.
#include <string>
#include <vector>

#include "parser/smtlib2abstractparser.h"
#include "terms/termmanager.h"

namespace tarn {

Type const* SmtLib2AbstractParser::ParametricType::placeholder(TermManager* mgr, std::uint64_t i) {
    return mgr->get_simple_type(".sort_param_" + std::to_string(i), false);
}

Type const* SmtLib2AbstractParser::ParametricType::instantiate(const Map& map) const {
    Map memo(map);
    std::vector<Type const*> stack{body};
    std::vector<Type const*> args;
    while (!stack.empty()) {
        Type const* t = stack.back();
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
        for (std::size_t i = function ? 1 : 0; i < comps.size(); ++i) {
            auto it = memo.find(comps[i]);
            if (it != memo.end()) {
                args.push_back(it->second);
            } else {
                stack.push_back(comps[i]);
                pushed = true;
            }
        }
        if (pushed) continue;
        Type const* result;
        if (function) {
            Type const* res = args.back();
            args.pop_back();
            result = mgr->get_function_type(args, res);
        } else {
            result = mgr->get_compound_type(args);
        }
        memo[t] = result;
        stack.pop_back();
    }
    return memo.find(body)->second;
}

}  // namespace tarn
