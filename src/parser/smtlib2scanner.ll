/* Tokens of SMT-LIB v2 for the grammar in smtlib2grammar.yy. Reentrant: every scanner carries
   its own buffers, line counter and start conditions. Input comes through
   ParserInterface::flex_get_input, which never waits for more than the stream already holds
   once it has one character, and the default compressed tables never look past a ")" (full
   tables would read one character ahead and stall an interactive client).
   Token texts of up to 255 characters go into the consumer's one-slot buffer when it is free,
   other texts into malloc'ed blocks; the grammar releases them. */

%top{
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "parser/parserinterface.h"
#include "parser/smtlib2abstractparser.h"
#include "parser/smtlib2grammar.tab.h"

#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"

#define YYSTYPE TARN_SMTLIB2_PARSER_STYPE
#define YYLTYPE TARN_SMTLIB2_PARSER_LTYPE

// Each refill rescans the pending token from its start: reads bounded only by the buffer's
// free room (which doubles while one token fills it) keep a long token's scan linear.
#define YY_READ_BUF_SIZE (1 << 30)
}

%{
// Scanner faults (a buffer that cannot grow, say) must not end the process.
#define YY_FATAL_ERROR(msg) throw tarn::ParserInterface::error(msg)
#define YY_INPUT(buf, result, max_size) \
    result = tarn::ParserInterface::flex_get_input(yyextra->stream, buf, max_size)

namespace {

char* token_text(tarn::ScannerExtra* extra, const char* text, std::size_t len) {
    char* slot = extra->token_slot;
    if (len <= 255 && slot != nullptr && slot[0] == 0) {
        std::memcpy(slot + 1, text, len + 1);
        slot[0] = 1;
        return slot + 1;
    }
    char* p = static_cast<char*>(std::malloc(len + 1));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, text, len);
    p[len] = 0;
    return p;
}

char* heap_text(const std::string& s) {
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace
%}

%option reentrant bison-bridge bison-locations noyywrap nounput noinput yylineno stack
%option prefix="tarn_smtlib2_parser_"
%option extra-type="tarn::ScannerExtra*"
%option nodefault

%x STR QSYM

%%

";"[^\n]*        /* comment; it may end at the end of the input */
[ \t\r\n]+       /* whitespace */
"("              { ++yyextra->depth; return '('; }
")"              { --yyextra->depth; return ')'; }
","              { return ','; }
"as"             { return TK_AS; }
"_"              { return TK_UNDERSCORE; }
"let"            { return TK_LET; }
"!"              { return TK_BANG; }
"forall"         { return TK_FORALL; }
"exists"         { return TK_EXISTS; }
"set-logic"      { return TK_SET_LOGIC; }
"declare-sort"   { return TK_DECLARE_SORT; }
"declare-enum-sort" { return TK_DECLARE_ENUM_SORT; }
"define-sort"    { return TK_DEFINE_SORT; }
"declare-fun"    { return TK_DECLARE_FUN; }
"declare-const"  { return TK_DECLARE_CONST; }
"define-fun"     { return TK_DEFINE_FUN; }
"define-const"   { return TK_DEFINE_CONST; }
"push"           { return TK_PUSH; }
"pop"            { return TK_POP; }
"assert"         { return TK_ASSERT; }
"check-sat"      { return TK_CHECK_SAT; }
"get-assertions" { return TK_GET_ASSERTIONS; }
"get-unsat-core" { return TK_GET_UNSAT_CORE; }
"get-proof"      { return TK_GET_PROOF; }
"set-option"     { return TK_SET_OPTION; }
"get-info"       { return TK_GET_INFO; }
"set-info"       { return TK_SET_INFO; }
"get-assignment" { return TK_GET_ASSIGNMENT; }
"get-model"      { return TK_GET_MODEL; }
"get-value"      { return TK_GET_VALUE; }
"exit"           { return TK_EXIT; }
"check-sat-assumptions" { return TK_CHECK_SAT_ASSUMPTIONS; }
"check-sat-assuming"    { return TK_CHECK_SAT_ASSUMPTIONS; }
"get-unsat-assumptions" { return TK_GET_UNSAT_ASSUMPTIONS; }
"reset-assertions" { return TK_RESET_ASSERTIONS; }
"get-interpolant" { return TK_GET_INTERPOLANT; }
"check-allsat"   { return TK_CHECK_ALLSAT; }
".internal-parse-terms" { return TK_INTERNAL_PARSE_TERMS; }
"minimize"       { return TK_MINIMIZE; }
"maximize"       { return TK_MAXIMIZE; }
"minmax"         { return TK_MINMAX; }
"maxmin"         { return TK_MAXMIN; }
"assert-soft"    { return TK_ASSERT_SOFT; }
"get-objectives" { return TK_GET_OBJECTIVES; }
"load-objective-model" { return TK_LOAD_OBJECTIVE_MODEL; }
":id"            { return TK_ID; }
":signed"        { return TK_SIGNED; }
":weight"        { return TK_WEIGHT; }
":dweight"       { return TK_DWEIGHT; }
"#b"[01]+        { yylval->text = token_text(yyextra, yytext, yyleng); return BINCONSTANT; }
"#x"[0-9a-fA-F]+ { yylval->text = token_text(yyextra, yytext, yyleng); return HEXCONSTANT; }
[0-9]+"."[0-9]+  { yylval->text = token_text(yyextra, yytext, yyleng); return RATCONSTANT; }
[0-9]+           { yylval->text = token_text(yyextra, yytext, yyleng); return NUMERAL; }
[a-zA-Z0-9~!@$%^&*_\-+=<>.?/]+ {
                   yylval->text = token_text(yyextra, yytext, yyleng); return SYMBOL; }
":"[a-zA-Z0-9~!@$%^&*_\-+=<>.?]+ {
                   yylval->text = token_text(yyextra, yytext, yyleng); return KEYWORD; }
"\""             { yyextra->scratch.clear(); yy_push_state(STR, yyscanner); }
<STR>"\"\""      { yyextra->scratch += '"'; }
<STR>[^"]+       { yyextra->scratch.append(yytext, yyleng); }
<STR>"\""        { yy_pop_state(yyscanner); yylval->text = heap_text(yyextra->scratch);
                   return STRING; }
"|"              { yyextra->scratch.assign(1, '|'); yy_push_state(QSYM, yyscanner); }
<QSYM>"\\|"      { yyextra->scratch += '|'; }
<QSYM>[^|\\]+    { yyextra->scratch.append(yytext, yyleng); }
<QSYM>"\\"       { yyextra->scratch += '\\'; }
<QSYM>"|"        { yy_pop_state(yyscanner); yyextra->scratch += '|';
                   yylval->text = heap_text(yyextra->scratch); return SYMBOL; }
<*><<EOF>>       { /* an open string or quoted symbol is dropped */
                   if (YY_START != INITIAL) yy_pop_state(yyscanner);
                   yyextra->at_end = true; return 0; }
.                { throw tarn::ParserInterface::error(
                       "unrecognized text: " + tarn::ParserInterface::show_char(yytext[0])); }

%%
