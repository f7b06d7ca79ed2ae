// Array normalizations: writes hidden by a later write to an equal index go (in equalities,
// term ites and arguments of uninterpreted functions), and a read from writes and ites over
// numeral indices becomes an ite over index equalities. Index equality is what the term factory
// decides (make_equal folding to true or false). Each replaced read is recorded on the rewrite
// stack, so models can value it. Scratch only: nothing survives a call.
#pragma once

#include <vector>

#include "rewriting/termnormalizer.h"
#include "terms/termmanager.h"

namespace tarn {

class RewriteStack;

namespace norm {

class RewriteRule_array : public TermNormalizer::norm_fun {
  public:
    std::string get_signature() const override {
        return "(store (store a i v) ...) >> (store a i v)";
    }

  protected:
    Term_ const* normalize(TermManager* mgr, Term_ const* w) const;
    mutable std::vector<Term_ const*> indices, kept;
    mutable hsh::HashSet<Term_ const*> numerals;
};

class RewriteRule_array_write_eq : public RewriteRule_array {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::EQ; }
    TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_ARRAY; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
};

class RewriteRule_array_write_ite : public RewriteRule_array {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::ITE; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
};

class RewriteRule_array_write_uf : public RewriteRule_array {
  public:
    SymbolTag::tag get_applicant() const override { return SymbolTag::UNKNOWN; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;

  private:
    mutable std::vector<Term_ const*> args;
};

class RewriteRule_array_read : public RewriteRule_array {
  public:
    explicit RewriteRule_array_read(RewriteStack* rewrites) : rewrites(rewrites) {}
    SymbolTag::tag get_applicant() const override { return SymbolTag::ARRAY_READ; }
    bool operator()(TermManager* mgr, Term_ const* t, Term_ const** out) const override;
    std::string get_signature() const override {
        return "(select (store a i v) ...) >> (select a i)";
    }
    Term_ const* eliminate_read(TermManager* mgr, Term_ const* a, Term_ const* i) const;
    Term_ const* find_in_cache(Term_ const* r) const;

  private:
    // Whether every write below a (through writes and ites) has a numeral index; cached per
    // array term within one eliminate_read.
    bool const_indices(TermManager* mgr, Term_ const* a) const;
    mutable TermManager::TermMap read_cache;
    mutable hsh::HashMap<Term_ const*, bool> const_cache;
    RewriteStack* rewrites;
};

}  // namespace norm
}  // namespace tarn
