// Turns a rule catalogue into rule classes. A catalogue is a file of lines
//   TARN_RULE(position, name, guard, "text", "extra")
// where name is the spelling of the text (spell_rule_name; a test must check it), guard is 1
// for a rule that does not apply while division by zero is uninterpreted, and extra holds
// further conditions that are part of neither the text nor the name. Including the file under
// `#define TARN_RULE TARN_RULE_CLASS` defines class GeneratedRewriteRule_<name> per line, under
// TARN_RULE_CREATE it appends one new object per line to the vector `out` (constructed with
// the settings pointer `settings`), and under TARN_RULE_ENTRY it lists `RuleEntry` items.
//
// A rule class has no data beyond the settings pointer of a guarded rule; its compiled text is
// static data, made once per process on first use.
#pragma once

#include <string>

#include "rewriting/rulecompiler.h"
#include "rewriting/termnormalizer.h"

namespace tarn {
namespace rules {

// One line of a catalogue, for tests and tools.
struct RuleEntry {
    int position;
    const char* name;
    bool guarded;
    const char* text;
    const char* extra;
};

template <bool Guarded>
class RuleBase;

template <>
class RuleBase<false> : public TermNormalizer::norm_fun {
  public:
    explicit RuleBase(const Configuration::Theory::Bv*) {}
    TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_BV_FP; }

  protected:
    static const Configuration::Theory::Bv* settings() { return nullptr; }
};

template <>
class RuleBase<true> : public TermNormalizer::norm_fun {
  public:
    explicit RuleBase(const Configuration::Theory::Bv* bv) : bv(bv) {}
    TermNormalizer::norm_group get_group() const override { return TermNormalizer::GROUP_BV_FP; }

  protected:
    const Configuration::Theory::Bv* settings() const { return bv; }

  private:
    const Configuration::Theory::Bv* bv;
};

}  // namespace rules
}  // namespace tarn

#define TARN_RULE_CLASS(pos, name, guard, text, extra)                                         \
    class GeneratedRewriteRule_##name final : public ::tarn::rules::RuleBase<(guard) != 0> {   \
      public:                                                                                  \
        using ::tarn::rules::RuleBase<(guard) != 0>::RuleBase;                                 \
        static const ::tarn::rules::CompiledRule& compiled() {                                 \
            static const ::tarn::rules::CompiledRule r =                                       \
                ::tarn::rules::compile_rule(pos, text, extra, (guard) != 0);                   \
            return r;                                                                          \
        }                                                                                      \
        ::tarn::SymbolTag::tag get_applicant() const override { return compiled().applicant; } \
        bool operator()(::tarn::TermManager* mgr, ::tarn::Term_ const* t,                      \
                        ::tarn::Term_ const** out) const override {                            \
            return ::tarn::rules::apply_rule(compiled(), mgr, t, out, this->settings());       \
        }                                                                                      \
        std::string get_signature() const override { return text; }                            \
    };

#define TARN_RULE_CREATE(pos, name, guard, text, extra) \
    out.push_back(new GeneratedRewriteRule_##name(settings));

#define TARN_RULE_ENTRY(pos, name, guard, text, extra) {pos, #name, (guard) != 0, text, extra},
