// Sorts, declarations, definitions and terms: the callbacks the grammar makes while it reads a
// command. Terms are built by the term builder; this file adds the sort tables, the name
// checks, the records that let pop and reset-assertions withdraw names, and the annotations.
//
// Names starting with "." or "@" belong to the solver: they never declare or reach a symbol or
// sort of the term manager. Definitions, :named names and lets may use them, since they are
// bindings of the term builder only (printed definitions then read back).
#include <algorithm>
#include <memory>

#include "api/environment.h"
#include "frontend/smtlib2interface.h"
#include "parser/smtlibtermparser.h"
#include "terms/termmanager.h"

namespace tarn {

// A symbol as a value: a quoted symbol is the same symbol as the plain one.
std::string SmtLib2Interface::symbol_text(const std::string& text) {
    if (text.size() >= 2 && text.front() == '|' && text.back() == '|') {
        return text.substr(1, text.size() - 2);
    }
    return text;
}

void SmtLib2Interface::check_not_reserved(const std::string& name) const {
    if (is_reserved_name(name)) raise("`" + name + "' is a reserved name");
}

// The predefined sorts and sort constructors keep their meaning: a sort declared or defined
// under one of their names could never be named.
void SmtLib2Interface::check_sort_name(const std::string& name) const {
    check_not_reserved(name);
    if (builtin_sorts.find(name) != builtin_sorts.end() || name == "Array" || name == "BitVec" ||
        name == "FloatingPoint") {
        raise("Already-declared type: " + name);
    }
}

// A new symbol takes no built-in name and no name a definition holds; the term manager's own
// rule (no numerals, no quotes) follows when it makes the symbol. Definitions apply the same
// rule in the term builder.
void SmtLib2Interface::check_function_name(const std::string& name) const {
    check_not_reserved(name);
    if (term_parser->is_builtin_name(name)) raise("`" + name + "' is a built-in function");
    if (term_parser->get_binding(name) != nullptr) raise("`" + name + "' is already defined");
}

// Every declaration is recorded, also before the first push: the collector must know every
// live name (the removal by reset-assertions still stops at the first marker, see there).
void SmtLib2Interface::record_decl(const std::string& name) { decl_names.push_back(name); }

void SmtLib2Interface::record_sort(const std::string& name) { sort_names.push_back(name); }

// ---------------------------------------------------------------- sorts

void SmtLib2Interface::declare_sort(const std::string& name, unsigned long arity) {
    init_env();
    if (non_success_pending()) return;
    check_sort_name(name);
    env->declare_simple_type(name);
    Type const* sort = env->get_simple_type(name);
    if (arity == 0) {
        record_sort(name);
        // Possibly a define-sort parameter: withdrawn by define_sort or by a failed command.
        cmd_sort_params.push_back(SortParam{name, sort, true});
        return;
    }
    TermManager* mgr = env->get_term_manager();
    std::vector<Type const*> comps{sort};
    for (unsigned long i = 1; i <= arity; ++i) comps.push_back(ParametricType::placeholder(mgr, i));
    sort_templates[name] = ParametricType(mgr, env->get_compound_type(comps), arity);
    record_sort(name);
}

void SmtLib2Interface::define_sort(const std::string& name, const Sorts& params, Type const* body) {
    init_env();
    TermManager* mgr = env->get_term_manager();
    // The parameters are the sorts the last params.size() declarations of this command made.
    if (cmd_sort_params.size() < params.size()) raise("invalid sort parameters");
    const std::size_t from = cmd_sort_params.size() - params.size();
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (cmd_sort_params[from + i].sort != params[i]) raise("invalid sort parameters");
    }
    if (non_success_pending()) return;
    check_sort_name(name);
    env->declare_simple_type(name);
    if (params.empty()) {
        sort_templates[name] = ParametricType(mgr, body, 0);
    } else {
        ParametricType::Map map;
        for (std::size_t i = 0; i < params.size(); ++i) {
            map[params[i]] = ParametricType::placeholder(mgr, i + 1);
        }
        Type const* over = ParametricType(mgr, body, params.size()).instantiate(map);
        sort_templates[name] = ParametricType(mgr, over, params.size());
    }
    // The parameter names are free again.
    while (cmd_sort_params.size() > from) {
        const SortParam& p = cmd_sort_params.back();
        if (p.recorded && !sort_names.empty() && sort_names.back() == p.name) sort_names.pop_back();
        mgr->free_type(p.sort);
        cmd_sort_params.pop_back();
    }
    record_sort(name);
}

void SmtLib2Interface::declare_enum_sort(const std::string& name,
                                         const std::vector<std::string>& values) {
    init_env();
    if (non_success_pending()) return;
    check_sort_name(name);
    for (const std::string& v : values) check_function_name(v);
    env->declare_enum_type(name, values);
    record_sort(name);
}

Type const* SmtLib2Interface::make_sort(const std::string& name) {
    init_env();
    auto b = builtin_sorts.find(name);
    if (b != builtin_sorts.end()) return b->second;
    auto t = sort_templates.find(name);
    if (t != sort_templates.end()) {
        if (t->second.num_params != 0) raise("wrong number of parameters for sort " + name);
        return t->second.body;
    }
    check_not_reserved(name);
    return env->get_simple_type(name);
}

Type const* SmtLib2Interface::make_sort(const std::string& name,
                                        const std::vector<unsigned>& indices) {
    init_env();
    TermManager* mgr = env->get_term_manager();
    if (name == "BitVec" && indices.size() == 1 && indices[0] > 0) {
        return mgr->get_bv_type(indices[0]);
    }
    if (name == "FloatingPoint" && indices.size() == 2 && indices[0] > 1 && indices[1] > 1) {
        // The SMT-LIB significand width counts the hidden bit; the manager's does not.
        return mgr->get_fp_type(indices[0], indices[1] - 1);
    }
    std::string msg = "Unknown indexed sort " + name;
    for (unsigned i : indices) msg += " " + std::to_string(i);
    raise(msg);
}

Type const* SmtLib2Interface::make_parametric_sort(const std::string& name, const Sorts& args) {
    init_env();
    if (args.empty()) raise("parse error");
    if (name == "Array") {
        if (args.size() != 2) raise("wrong number of parameters for sort Array");
        return env->get_term_manager()->get_array_type(args[0], args[1]);
    }
    auto t = sort_templates.find(name);
    if (t == sort_templates.end()) raise("sort " + name + " is not parametric");
    if (t->second.num_params != args.size()) raise("wrong number of parameters for sort " + name);
    ParametricType::Map map;
    for (std::size_t i = 0; i < args.size(); ++i) {
        map[ParametricType::placeholder(env->get_term_manager(), i + 1)] = args[i];
    }
    return t->second.instantiate(map);
}

Type const* SmtLib2Interface::make_function_sort(const Sorts& sorts) {
    init_env();
    if (sorts.empty()) {
        set_error("parse error");
        return nullptr;
    }
    if (sorts.size() == 1) return sorts[0];
    Sorts args(sorts.begin(), sorts.end() - 1);
    return env->get_term_manager()->get_function_type(args, sorts.back());
}

// ---------------------------------------------------------------- functions

void SmtLib2Interface::declare_function(const std::string& name, Type const* sort) {
    init_env();
    if (non_success_pending()) return;
    check_function_name(name);
    try {
        env->declare_function(name, sort);
        record_decl(name);
    } catch (Exception& e) {
        capture(e);
    }
}

// The body of a definition must have the declared sort (Int where Real is declared is fine):
// a name that stood for a term of another sort would carry the sort error into later commands.
void SmtLib2Interface::define_function(const std::string& name, Type const* sort,
                                       Term_ const* body) {
    init_env();
    if (error_pending()) return;
    try {
        TermManager* mgr = env->get_term_manager();
        if (sort) mgr->typecheck(body, sort, "define-fun");
        term_parser->define_binding(name, body);
        if (sort == mgr->get_real_type()) term_parser->set_declared_real(name);
        record_decl(name);
    } catch (Exception& e) {
        capture(e);
    }
}

void SmtLib2Interface::define_function(const std::string& name, const Terms& params,
                                       Type const* sort, Term_ const* body) {
    init_env();
    if (error_pending()) return;
    if (params.empty()) {
        define_function(name, sort, body);
        return;
    }
    try {
        if (sort) env->get_term_manager()->typecheck(body, sort, "define-fun");
    } catch (Exception& e) {
        capture(e);
        return;
    }
    term_parser->define_binding(name, params, body);
    if (sort == env->get_term_manager()->get_real_type()) term_parser->set_declared_real(name);
    record_decl(name);
}

// ---------------------------------------------------------------- terms

Term_ const* SmtLib2Interface::make_term(const std::string& name, Type const* sort) {
    index_scratch.clear();
    arg_scratch.clear();
    return make_term(name, sort, index_scratch, arg_scratch);
}

Term_ const* SmtLib2Interface::make_term(const std::string& name, Type const* sort,
                                         const std::vector<QNumber>& indices) {
    arg_scratch.clear();
    return make_term(name, sort, indices, arg_scratch);
}

Term_ const* SmtLib2Interface::make_term(const std::string& name, Type const* sort,
                                         const Terms& args) {
    index_scratch.clear();
    return make_term(name, sort, index_scratch, args);
}

Term_ const* SmtLib2Interface::make_term(const std::string& name, Type const* sort,
                                         const std::vector<QNumber>& indices, const Terms& args) {
    const bool args_real = take_written_real(args.size());
    Term_ const* t = [&]() -> Term_ const* {
        init_env();
        if (error_pending()) return nullptr;
        try {
            if (is_reserved_name(name) && term_parser->get_binding(name) == nullptr &&
                term_parser->get_bound_variable(name) == nullptr) {
                raise("`" + name + "' is a reserved name");
            }
            return term_parser->make_term(name, sort, indices, args);
        } catch (TerminationTest::terminated&) {
            // A limit stopped the build: the command loop answers for the whole command.
            throw;
        } catch (Exception& e) {
            capture(e);
            return nullptr;
        }
    }();
    written_real.push_back(t != nullptr && is_written_real(name, sort, args, args_real, t));
    return t;
}

bool SmtLib2Interface::is_written_real(const std::string& name, Type const* sort,
                                       const Terms& args, bool args_real, Term_ const* t) const {
    TermManager* mgr = env->get_term_manager();
    Type const* real = mgr->get_real_type();
    Type const* type = t->get_symbol()->get_output_type();
    if (type == real) return true;
    if (type != mgr->get_int_type()) return false;
    if (sort == real) return true;  // (as name Real)
    if (args.empty()) {
        for (std::size_t k = written_real_names.size(); k-- > 0;) {
            if (written_real_names[k].first == name) return written_real_names[k].second;
        }
        return term_parser->is_declared_real(name);
    }
    if (name == "to_real" || name == "/") return true;
    if (name == "select") {
        Type const* element = nullptr;
        return args[0] != nullptr &&
               mgr->is_array_type(args[0]->get_symbol()->get_output_type(), nullptr, &element) &&
               element == real;
    }
    if (name == "+" || name == "-" || name == "*" || name == "abs" || name == "ite") {
        return args_real;
    }
    return term_parser->is_declared_real(name);  // a function defined with sort Real
}

void SmtLib2Interface::begin_let_bindings(std::size_t count) {
    let_real.assign(count, false);
    let_real_next = 0;
    for (std::size_t i = count; i-- > 0 && !written_real.empty();) {
        let_real[i] = written_real.back();
        written_real.pop_back();
    }
}

void SmtLib2Interface::clear_written_real() {
    written_real.clear();
    written_real_names.clear();
    written_real_marks.clear();
}

bool SmtLib2Interface::take_written_real(std::size_t count) {
    bool any = false;
    for (; count > 0 && !written_real.empty(); --count) {
        any = any || written_real.back();
        written_real.pop_back();
    }
    return any;
}

Term_ const* SmtLib2Interface::make_number_term(const std::string& text) {
    // A decimal has sort Real, a numeral Int.
    written_real.push_back(text.find('.') != std::string::npos);
    init_env();
    if (error_pending()) return nullptr;
    try {
        return term_parser->make_number_term(text, 10);
    } catch (Exception& e) {
        capture(e);
        return nullptr;
    }
}

Term_ const* SmtLib2Interface::make_number_term(const std::string& digits, unsigned long width,
                                                unsigned base) {
    written_real.push_back(false);
    init_env();
    if (error_pending()) return nullptr;
    try {
        return term_parser->make_number_term(digits, width, static_cast<int>(base));
    } catch (Exception& e) {
        capture(e);
        return nullptr;
    }
}

Term_ const* SmtLib2Interface::make_fresh_variable(Type const* sort) {
    init_env();
    return term_parser->make_fresh_variable(sort);
}

Term_ const* SmtLib2Interface::make_named_variable(const std::string& name, Type const* sort) {
    init_env();
    check_not_reserved(name);
    return term_parser->make_named_variable(name, sort);
}

void SmtLib2Interface::push_let_namespace(bool define_fun) {
    written_real_marks.push_back(written_real_names.size());
    init_env();
    term_parser->push_let_namespace(define_fun);
    open_scopes.push_back(define_fun);
}

void SmtLib2Interface::pop_let_namespace(bool define_fun) {
    if (!written_real_marks.empty()) {
        written_real_names.resize(std::min(written_real_marks.back(), written_real_names.size()));
        written_real_marks.pop_back();
    }
    init_env();
    term_parser->pop_let_namespace(define_fun);
    if (!open_scopes.empty()) open_scopes.pop_back();
}

void SmtLib2Interface::push_bound_variable(const std::string& name, Term_ const* var) {
    written_real_names.emplace_back(name, false);  // the variable's own sort tells
    init_env();
    term_parser->push_bound_variable(name, var);
    ++open_bound_vars;
}

void SmtLib2Interface::pop_bound_variables(unsigned count) {
    written_real_names.resize(written_real_names.size() -
                              std::min<std::size_t>(count, written_real_names.size()));
    init_env();
    term_parser->pop_bound_variables(count);
    open_bound_vars = count > open_bound_vars ? 0 : open_bound_vars - count;
}

void SmtLib2Interface::define_let_binding(const std::string& name, Term_ const* value,
                                          bool define_fun) {
    // A parameter has no term of its own: its sort tells.
    const bool real = !define_fun && let_real_next < let_real.size() && let_real[let_real_next];
    if (!define_fun) ++let_real_next;
    written_real_names.emplace_back(name, real);
    init_env();
    if (error_pending()) return;
    try {
        term_parser->define_let_binding(name, value, define_fun);
    } catch (Exception& e) {
        capture(e);
    }
}

Term_ const* SmtLib2Interface::make_forall_term(const Terms& vars, Term_ const* body) {
    return make_quantifier(true, vars, body);
}

Term_ const* SmtLib2Interface::make_exists_term(const Terms& vars, Term_ const* body) {
    return make_quantifier(false, vars, body);
}

// One quantifier per variable, innermost last: Q x. Q y. body. Built directly, not by name: a
// variable, let binding or definition named |forall| must not stand in for the quantifier.
Term_ const* SmtLib2Interface::make_quantifier(bool forall, const Terms& vars, Term_ const* body) {
    take_written_real(1);
    written_real.push_back(false);
    init_env();
    Term_ const* result = nullptr;
    if (!error_pending() && body != nullptr) {
        try {
            TermManager* mgr = env->get_term_manager();
            result = body;
            for (std::size_t i = vars.size(); i-- > 0;) {
                result = forall ? mgr->make_forall(vars[i], result)
                                : mgr->make_exists(vars[i], result);
            }
        } catch (Exception& e) {
            capture(e);
            result = nullptr;
        }
    }
    pop_bound_variables(static_cast<unsigned>(vars.size()));
    return result;
}

Term_ const* SmtLib2Interface::annotate_term(Term_ const* term, const Attributes& attrs) {
    init_env();
    if (error_pending()) return term;
    for (const auto& a : attrs) {
        if (a.first == ":named") {
            const std::string name = symbol_text(a.second);
            // Names stand for closed terms: one over a parameter or a quantifier variable
            // would change its meaning with every use.
            try {
                term_parser->check_closed(name, term);
            } catch (Exception& e) {
                capture(e);
                return term;
            }
            Type const* sort = term->get_symbol()->get_output_type();
            define_function(name, sort, term);
            if (error_pending()) return term;
            if (sort == env->get_term_manager()->get_int_type() && !written_real.empty() &&
                written_real.back()) {
                term_parser->set_declared_real(name);
            }
            named_terms.insert(name);
            // Only a name this command bound is the command's to withdraw if it fails.
            command_names.push_back(name);
        } else if (a.first == ":interpolation-group" && config->interpolation) {
            const std::string group_name = symbol_text(a.second);
            auto it = itp_groups.find(group_name);
            int group;
            if (it == itp_groups.end()) {
                group = env->new_interpolation_group();
                itp_groups[group_name] = group;
            } else {
                group = it->second;
            }
            env->set_interpolation_group(group);
        }
    }
    return term;
}

}  // namespace tarn
