// The assertion stack (push, pop, reset-assertions), reset, and the generic commands.
//
// The context's backtrack points and the name lists move together: each pushed level adds an
// empty marker to decl_names and sort_names (unless declarations are global), and popping a
// level withdraws every name recorded after its marker from the context and the term builder.
#include <memory>
#include <sstream>
#include <utility>

#include "api/environment.h"
#include "frontend/smtlib2interface.h"
#include "parser/smtlibtermparser.h"
#include "terms/termmanager.h"
#include "theory/extunsatcore.h"
#include "util/rusage.h"

namespace tarn {

void SmtLib2Interface::push_backtrack_point(Environment* e) {
    e->push_backtrack_point();
    asserted_names.emplace_back();
}

void SmtLib2Interface::pop_backtrack_point(Environment* e) {
    e->pop_backtrack_point();
    if (asserted_names.size() > 1) asserted_names.pop_back();
}

bool SmtLib2Interface::should_skip_term(Term_ const*) { return false; }

Symbol const* SmtLib2Interface::declared_symbol(const std::string& name) const {
    if (term_parser != nullptr && term_parser->get_binding(name) != nullptr) return nullptr;
    return env->get_symbol(name);
}

// A recorded name is a binding or a declaration, never both: the binding is looked for first,
// since a defined name may be spelled like an internal symbol of the context.
void SmtLib2Interface::remove_decl_name(const std::string& name) {
    if (term_parser->get_binding(name) != nullptr) {
        term_parser->undefine_binding(name);
        named_terms.erase(name);
    } else if (Symbol const* s = env->get_symbol(name)) {
        env->get_term_manager()->free_symbol(s);
    } else {
        named_terms.erase(name);
    }
}

void SmtLib2Interface::remove_sort_name(const std::string& name) {
    sort_templates.erase(name);
    TermManager* mgr = env->get_term_manager();
    if (Type const* t = mgr->get_simple_type(name, true)) mgr->free_type(t);
}

void SmtLib2Interface::push(int levels) {
    init_env();
    if (levels < 1) {
        set_error("invalid argument in push");
        return;
    }
    model_available = false;
    for (int i = 0; i < levels; ++i) {
        poll_interrupt();
        try {
            push_backtrack_point(env);
        } catch (Exception& e) {
            capture(e);
            return;
        }
        if (!global_decls) {
            decl_names.emplace_back();
            sort_names.emplace_back();
        }
    }
}

void SmtLib2Interface::pop(int levels) {
    init_env();
    if (levels < 1) {
        set_error("invalid argument in pop");
        return;
    }
    // A pop that cannot complete pops nothing.
    if (static_cast<std::size_t>(levels) > env->num_backtrack_points()) {
        set_error("no backtrack points to pop");
        return;
    }
    model_available = false;
    for (int i = 0; i < levels; ++i) {
        poll_interrupt();
        try {
            pop_backtrack_point(env);
        } catch (Exception& e) {
            capture(e);
            return;
        }
        if (global_decls) continue;
        while (!decl_names.empty() && !decl_names.back().empty()) {
            remove_decl_name(decl_names.back());
            decl_names.pop_back();
        }
        if (!decl_names.empty()) decl_names.pop_back();
        while (!sort_names.empty() && !sort_names.back().empty()) {
            remove_sort_name(sort_names.back());
            sort_names.pop_back();
        }
        if (!sort_names.empty()) sort_names.pop_back();
    }
    if ((gc_period > 0 && ++pops_since_gc >= gc_period) || memory_stop) {
        pops_since_gc = 0;
        do_gc();
    }
}

void SmtLib2Interface::reset_assertions() {
    init_env();
    model_available = false;
    env->reset_assertions();
    asserted_names.assign(1, {});
    // Names declared before the first push stay, whatever the collection period (they are in
    // the lists only so that a collection knows them).
    auto withdraw = [this](std::vector<std::string>& names, bool sorts) {
        std::size_t keep = 0;
        while (keep < names.size() && !names[keep].empty()) ++keep;
        for (std::size_t i = names.size(); i-- > keep;) {
            if (names[i].empty()) continue;
            if (sorts) {
                remove_sort_name(names[i]);
            } else {
                remove_decl_name(names[i]);
            }
        }
        names.resize(keep);
    };
    withdraw(decl_names, false);
    withdraw(sort_names, true);
    itp_groups.clear();
}

void SmtLib2Interface::cmd_reset() {
    asserted_names.assign(1, {});
    if (env != nullptr) {
        builtin_sorts.clear();
        sort_templates.clear();
        parsed_terms.clear();
        decl_names.clear();
        sort_names.clear();
        log_sections.clear();
        // Group numbers belong to the context that is destroyed.
        itp_groups.clear();
        delete core_extractor;
        core_extractor = nullptr;
        delete term_parser;
        term_parser = nullptr;
        delete env;
        env = nullptr;
        model_available = false;
    }
    // A logic set before any context was built goes too.
    logic_allowed = true;
    builtin_pi = true;
    reset_response();
}

namespace {

class SmtLib2GcHook : public Environment::gc_hook {
  public:
    explicit SmtLib2GcHook(const SmtLib2Interface* owner) : owner(owner) {}
    void operator()(std::vector<Term_ const*>& terms, std::vector<Symbol const*>& symbols,
                    std::vector<Type const*>& types) const override {
        owner->collect_to_keep(terms, symbols, types);
    }

  private:
    const SmtLib2Interface* owner;
};

}  // namespace

void SmtLib2Interface::do_gc() {
    if (env == nullptr) return;
    // The context's model goes with its engine.
    model_available = false;
    parsed_terms.clear();
    env->gc(hsh::HashSet<Term_ const*>(), SmtLib2GcHook(this));
    // After a check or command that ran out of memory, the freed pages go back to the system:
    // the memory limit reads the resident size.
    if (memory_stop) release_free_memory();
    memory_stop = false;
}

void SmtLib2Interface::collect_to_keep(std::vector<Term_ const*>& terms,
                                       std::vector<Symbol const*>& symbols,
                                       std::vector<Type const*>& sorts) const {
    if (term_parser != nullptr) term_parser->collect_terms_to_keep(terms);
    for (const auto& e : builtin_sorts) sorts.push_back(e.second);
    for (const auto& e : sort_templates) {
        if (e.second.body != nullptr) sorts.push_back(e.second.body);
    }
    for (const std::string& name : sort_names) {
        if (name.empty() || sort_templates.find(name) != sort_templates.end()) continue;
        if (Type const* t = env->get_term_manager()->get_simple_type(name, true)) {
            sorts.push_back(t);
        }
    }
    for (const std::string& name : decl_names) {
        if (name.empty()) continue;
        if (Symbol const* s = declared_symbol(name)) symbols.push_back(s);
    }
}

void SmtLib2Interface::cmd_gc() {
    init_env();
    info_pairs.clear();
    value_list.clear();
    string_list.clear();
    response_term = nullptr;
    do_gc();
    response_kind = RESP_SUCCESS;
}

void SmtLib2Interface::cmd_print_stats() {
    init_env();
    info_pairs.clear();
    value_list.clear();
    string_list.clear();
    response_term = nullptr;
    // The block is the response: nothing follows it.
    const double now = get_cpu_time_sec();
    std::ostringstream block;
    print_stats(block, now - last_stats_time, get_mem_used_bytes());
    last_stats_time = now;
    response_kind = RESP_TEXT;
    response_msg = block.str();
}

void SmtLib2Interface::generic_command(const std::string& name) {
    if (name == "gc") {
        cmd_gc();
    } else if (name == "print-stats") {
        cmd_print_stats();
    } else if (name == "reset") {
        cmd_reset();
    } else if (name == "echo") {
        set_error("invalid numer of arguments for `echo' command");
    } else {
        set_error("unknown command: " + name);
    }
}

void SmtLib2Interface::generic_command(const std::string& name, const Texts& args) {
    if (name != "echo") {
        set_error("unknown command: " + name);
        return;
    }
    if (args.size() != 1) {
        set_error("invalid numer of arguments for `echo' command");
        return;
    }
    // The string is the response: nothing follows it.
    std::string text = "\"";
    for (const char* p = args[0]; *p != 0; ++p) {
        if (*p == '"') text += '"';
        text += *p;
    }
    text += "\"\n";
    response_kind = RESP_TEXT;
    response_msg = std::move(text);
}

}  // namespace tarn
