/*
 * Renders a term DAG as text bottom-up and leaves the syntax to virtual hooks. A document first
 * collects the symbols and sorts of the DAG into ordered sets and declares them, then renders the
 * terms. The walk fills a table from term to text, writing labelled definitions straight to the
 * stream, while the root's text is handed back for the formula hook. Each rendering replaces the
 * printer's free-variable map, which the label applications read.
 */
#include "parser/termprinter.h"

#include <algorithm>
#include <ostream>

#include "terms/termmanager.h"
#include "terms/termvisitor.h"

namespace tarn {

bool TermPrinter::sym_ty_lt::operator()(Type const* a, Type const* b) const {
    // Interned sorts that differ differ in id (simple) or in some component, so the first
    // differing component decides alone: the descent is a loop, not a recursion.
    for (;;) {
        if (a == b) {
            return false;
        }
        const std::vector<Type const*>& ca = a->get_components();
        const std::vector<Type const*>& cb = b->get_components();
        if (ca.empty() || cb.empty()) {
            if (ca.empty() && cb.empty()) {
                return a->get_id() < b->get_id();
            }
            // A simple sort comes before a compound one, whatever their ids.
            return ca.empty();
        }
        if (ca.size() != cb.size()) {
            return ca.size() < cb.size();
        }
        std::size_t i = 0;
        // For component lists (A, I, R) and (A, I, S) the scan stops at i = 2, and the outer loop
        // goes on with R against S.
        while (i < ca.size() && ca[i] == cb[i]) {
            ++i;
        }
        if (i == ca.size()) {
            return false;
        }
        a = ca[i];
        b = cb[i];
    }
}

TermPrinter::TermPrinter(TermManager* mgr, Configuration::Printer* config)
    : term_manager(mgr), config(config) {}

TermPrinter::~TermPrinter() = default;

void TermPrinter::print_define_section_start(std::ostream&) {}
void TermPrinter::print_define_section_end(std::ostream&) {}
void TermPrinter::print_start(std::ostream&) {}
void TermPrinter::print_end(std::ostream&) {}

namespace {

class CollectCallback {
  public:
    CollectCallback(TermManager* mgr, TermPrinter::SymbolSet* symbols, TermPrinter::TypeSet* types)
        : mgr(mgr), symbols(symbols), types(types) {}

    // Returns 2 even for a known symbol, because the arguments of this application can still hold
    // new ones.
    int visit(Term_ const* t, bool pre) {
        if (!pre) {
            return 2;
        }
        Symbol const* s = t->get_symbol();
        if (!symbols->insert(s).second) {
            return 2;
        }
        // A symbol seen before contributed its sorts already.
        stack.push_back(s->get_output_type());
        while (!stack.empty()) {
            Type const* ty = stack.back();
            stack.pop_back();
            if (!types->insert(ty).second) {
                continue;
            }
            std::vector<Type const*> args;
            Type const* result = nullptr;
            if (mgr->is_function_type(ty, &args, &result)) {
                stack.insert(stack.end(), args.begin(), args.end());
                stack.push_back(result);
                continue;
            }
            const std::vector<Type const*>& c = ty->get_components();
            // An array sort has the components (base, c[1], c[2]), of which the last two are
            // followed. A sort that is neither function nor array is recorded without its
            // components.
            if (c.size() == 3 && c[0] == mgr->get_array_base_type()) {
                stack.push_back(c[1]);
                stack.push_back(c[2]);
            }
        }
        return 2;
    }

  private:
    TermManager* mgr;
    TermPrinter::SymbolSet* symbols;
    TermPrinter::TypeSet* types;
    std::vector<Type const*> stack;
};

}  // namespace

void TermPrinter::collect_symbols_and_types(TermManager* mgr, Term_ const* root, SymbolSet& symbols,
                                            TypeSet& types) {
    CollectCallback cb(mgr, &symbols, &types);
    TermVisitor<CollectCallback> visitor(&cb, true, &mgr->get_visit_marks());
    visitor.visit(root, true);
}

void TermPrinter::print_formula(std::ostream& out, Term_ const* root) {
    SymbolSet symbols;
    TypeSet types;
    collect_symbols_and_types(term_manager, root, symbols, types);
    print_start(out);
    for (Type const* t : types) {
        print_type_declaration(out, t);
    }
    for (Symbol const* s : symbols) {
        print_symbol_declaration(out, s);
    }
    print_define_section_start(out);
    TextTable texts;
    // Definitions reach the stream during this call, so they stand before the formula that refers
    // to them.
    std::string text = do_print_term(out, root, texts);
    print_define_section_end(out);
    print_formula_term(out, text, root);
    print_end(out);
}

void TermPrinter::print_term(std::ostream& out, Term_ const* t, bool newlines) {
    print_single_term(out, t, newlines);
}

void TermPrinter::compute_free_vars(Term_ const* root) {
    free_vars = term_manager->get_free_variable_map(root);
    for (auto& e : free_vars) {
        std::sort(e.second.begin(), e.second.end(), sym_ty_lt());
    }
}

std::string TermPrinter::do_print_term(std::ostream& out, Term_ const* root, TextTable& texts) {
    // Terms already in the table are neither rendered nor defined again, so a caller can keep one
    // table over several roots.
    compute_free_vars(root);
    VisitorCallback cb(this, &out, &texts);
    TermVisitor<VisitorCallback> visitor(&cb, true, &term_manager->get_visit_marks());
    visitor.visit(root, true);
    return texts[root];
}

int TermPrinter::VisitorCallback::visit(Term_ const* t, bool pre) {
    // Tested before the pre check, so a finished term is skipped without walking its children.
    if (!texts->empty() && texts->find(t) != texts->end()) {
        return 1;
    }
    if (pre) {
        return 2;
    }
    child_texts.clear();
    for (Term_ const* c : *t) {
        // Relies on post-order: for an unfinished child, operator[] would insert an empty text.
        child_texts.push_back((*texts)[c]);
    }
    printer->get_define_label(t, label);
    buffer.str(std::string());
    if (!label.empty()) {
        // Parents read this short text from the table: f(g, g) with g labelled repeats the label,
        // not the body. The body follows the definitions of its children on the stream.
        printer->print_label_application(buffer, label, t, printer->free_vars[t]);
        (*texts)[t] = buffer.str();
        printer->print_define_start(*out, label, t);
        printer->print_term_and_children(*out, t, child_texts);
        printer->print_define_end(*out, t);
    } else {
        printer->print_term_and_children(buffer, t, child_texts);
        (*texts)[t] = buffer.str();
    }
    return 2;
}

}  // namespace tarn
