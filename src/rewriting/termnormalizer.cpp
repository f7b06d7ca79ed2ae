// Rule engine: dispatch by tag and equality group, the cached single step, and the iterative
// bottom-up normalisation.
#include "rewriting/termnormalizer.h"

#include <cassert>

#include "terms/termmanager.h"
#include "terms/termprint.h"
#include "util/terminationtest.h"

namespace tarn {

// Rewrites terms with registered rules and remembers the outcomes in a cache whose entries form
// chains towards a final term. norm_single makes one step at the root, while operator() works
// through an explicit stack, handling children before parents and putting each changed outcome
// back on the stack. Both take their steps from normalize and store them through record, which
// refuses cycles. An entry mapping a term to itself marks one that the full pass found unchanged.
TermNormalizer::norm_fun::~norm_fun() = default;
TermNormalizer::session_fun::~session_fun() = default;

TermNormalizer::TermNormalizer(TermManager* mgr, std::uint32_t max_chain)
    : mgr(mgr), logger(new Logger()), max_chain(max_chain) {}

TermNormalizer::~TermNormalizer() {
    // Rules are freed through by_tag alone: equality rules also sit in by_group, and deleting them
    // there too would free them twice.
    for (auto& rules : by_tag) {
        for (norm_fun* r : rules) {
            delete r;
        }
    }
    for (global_norm_fun* r : global_rules) {
        delete r;
    }
    for (session_fun* s : sessions) {
        delete s;
    }
    if (own_logger) {
        delete logger;
    }
}

void TermNormalizer::register_rule(norm_fun* rule) {
    SymbolTag::tag tag = rule->get_applicant();
    assert(tag <= SymbolTag::LAST);
    by_tag[tag].push_back(rule);
    if (tag == SymbolTag::EQ) {
        norm_group g = rule->get_group();
        assert(g < num_groups);
        by_group[g].push_back(rule);
    }
}

void TermNormalizer::register_global_rule(global_norm_fun* rule) { global_rules.push_back(rule); }

void TermNormalizer::register_session_handler(session_fun* handler) { sessions.push_back(handler); }

void TermNormalizer::set_logger(Logger* l) {
    if (own_logger) {
        delete logger;
    }
    logger = l;
    own_logger = false;
}

Logger& TermNormalizer::log(int level) {
    Logger& l = (*logger)("NORM") << loglevel(level);
    if (l.enabled()) {
        l << "TermNormalizer - ";
    }
    return l;
}

TermNormalizer::norm_group TermNormalizer::get_group(Type const* t) const {
    if (t == mgr->get_real_type() || t == mgr->get_int_type()) {
        return GROUP_ARITH;
    }
    const auto& comps = t->get_components();
    // The size test comes first so that comps[0] is not read from an empty list.
    if (comps.size() == 2 &&
        (comps[0] == mgr->get_bv_base_type() || comps[0] == mgr->get_fp_base_type())) {
        return GROUP_BV_FP;
    }
    if (comps.size() == 3 && comps[0] == mgr->get_array_base_type()) {
        return GROUP_ARRAY;
    }
    return GROUP_OTHER;
}

void TermNormalizer::log_rewrite(const norm_fun* rule, Term_ const* from, Term_ const* to) {
    Logger& l = log(3);
    if (l.enabled()) {
        l << "normalizing with " << rule->get_signature() << "\n"
          << outshallowterm(mgr, from) << " ===> " << outshallowterm(mgr, to) << endlog;
    }
}

Term_ const* TermNormalizer::normalize(Term_ const* t) {
    Symbol const* head = t->get_symbol();
    // Constants are not offered to rules; past this point an equality has a child 0 whose type can
    // pick the group.
    if (head->get_arity() == 0) {
        return t;
    }
    SymbolTag::tag tag = mgr->get_tag(head);
    const std::vector<norm_fun*>& rules =
        tag == SymbolTag::EQ ? by_group[get_group(t->get_child(0)->get_symbol()->get_output_type())]
                             : by_tag[tag];
    // Indexed, not iterated: a rule may register nothing, but it may re-enter this engine.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Starting from t makes a rule that returns true without storing anything count as not
        // applying. The first rule that yields a different term wins.
        Term_ const* out = t;
        if ((*rules[i])(mgr, t, &out) && out != t) {
            log_rewrite(rules[i], t, out);
            return out;
        }
    }
    return t;
}

Term_ const* TermNormalizer::find_in_cache(Term_ const* t) const {
    auto it = cache.find(t);
    if (it == cache.end() || it->second == t) {
        return t;
    }
    Term_ const* u = it->second;
    auto jt = cache.find(u);
    if (jt == cache.end() || jt->second == u) {
        return u;
    }
    // A longer chain: walk to its end (record() never closes a cycle), then point every entry
    // on the way at the end, so repeated walks stay short.
    Term_ const* end = jt->second;
    for (;;) {
        auto kt = cache.find(end);
        if (kt == cache.end() || kt->second == end) {
            break;
        }
        end = kt->second;
    }
    // With a -> b, b -> c and c -> d, a lookup of a finds the end d and leaves a -> d, b -> d and
    // c -> d. The old target is read before the entry is overwritten, or the walk would lose its
    // way.
    while (t != end) {
        Term_ const*& next = cache.find(t)->second;
        t = next;
        next = end;
    }
    return end;
}

void TermNormalizer::throw_nontermination(Term_ const* t) const {
    throw Exception("TermNormalizer - the rewrite rules do not terminate on " +
                    t->to_shallow_str());
}

// With b -> a cached, recording a -> b finds that b ends at a and throws; storing it would make
// the walk in find_in_cache endless. A self entry u == t is allowed, since lookups stop there.
void TermNormalizer::record(Term_ const* t, Term_ const* u) {
    // t has no entry yet, so u's chain closes a cycle exactly when it ends at t.
    if (u != t && find_in_cache(u) == t) {
        throw_nontermination(t);
    }
    cache[t] = u;
}

// An unchanged term gets no entry, so the rules are tried on it again at the next call.
Term_ const* TermNormalizer::norm_single(Term_ const* t) {
    if (cache.find(t) != cache.end()) {
        return find_in_cache(t);
    }
    Term_ const* u = normalize(t);
    if (u != t) {
        record(t, u);
    }
    return u;
}

Term_ const* TermNormalizer::operator()(Term_ const* root) {
    log(4) << "normalizing ..." << endlog;
    for (session_fun* s : sessions) {
        s->begin();
    }
    // Each global rule sees the root left by the ones before it, and its applicant is compared
    // with that root's current tag.
    for (std::size_t i = 0; i < global_rules.size(); ++i) {
        global_norm_fun* g = global_rules[i];
        if (g->get_applicant() != mgr->get_tag(root->get_symbol())) {
            continue;
        }
        Term_ const* out = root;
        if ((*g)(mgr, root, &out) && out != root) {
            Logger& l = log(3);
            if (l.enabled()) {
                l << "normalizing with " << g->get_signature() << endlog;
                log(4) << " :=\n"
                       << outshallowterm(mgr, root) << " ===> " << outshallowterm(mgr, out)
                       << endlog;
            }
            root = out;
        }
    }

    // A pass ended by an exception leaves its entries behind; they must not leak into this one.
    stack.clear();
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
        // Both values are copied out because pushing children may reallocate the stack.
        Term_ const* t = stack.back().first;
        std::uint32_t chain = stack.back().second;
        // A subterm shared by several parents can be pushed more than once before it is handled;
        // later copies are dropped here.
        if (cache.find(t) != cache.end()) {
            stack.pop_back();
            continue;
        }
        // Polls on every 1024th uncached visit; the counter carries over between passes.
        if (termination_test && (++poll_count & 0x3ff) == 0) (*termination_test)();
        bool pushed = false;
        for (Term_ const* c : *t) {
            if (cache.find(c) == cache.end()) {
                // Parts of a rewritten term count as part of its rewrite chain.
                stack.emplace_back(c, chain);
                pushed = true;
            }
        }
        // t stays below its children and is visited again once they have entries.
        if (pushed) {
            continue;
        }
        Term_ const* r = t;
        std::uint64_t arity = t->get_arity();
        if (arity > 0) {
            argbuf.clear();
            bool changed = false;
            for (Term_ const* c : *t) {
                Term_ const* n = find_in_cache(c);
                changed |= (n != c);
                argbuf.push_back(n);
            }
            // The term is rebuilt only if some child's chain ends at a different term.
            if (changed) {
                r = mgr->make_term(t->get_symbol(), argbuf);
            }
        }
        Term_ const* u = normalize(r);
        // The entry is filed under t, not the rebuilt r, because parents look up the child they
        // actually hold.
        record(t, u);
        if (u == t) {
            stack.pop_back();
        } else {
            // Catches rule sets that keep producing new terms, which the cycle check in record
            // cannot see. With max_chain 2, the entries carry chain 0, 1 and 2, and a change at
            // chain 2 throws. A rebuild caused only by changed children counts as well.
            if (chain >= max_chain) {
                throw_nontermination(t);
            }
            // t now has its entry; its outcome is normalised in turn in its place.
            stack.back() = std::make_pair(u, chain + 1);
        }
    }

    // Handlers are closed in the reverse of the order in which they were begun.
    for (std::size_t i = sessions.size(); i-- > 0;) {
        sessions[i]->end();
    }
    log(4) << "done normalizing" << endlog;
    return find_in_cache(root);
}

}  // namespace tarn
