/* Tokens of SMT-LIB v1 benchmarks for the grammar in smtlib1grammar.yy. Reentrant; input comes
   through ParserInterface::flex_get_input. Among matches of equal length the earlier rule wins,
   which is what makes "let" a keyword, "bv5" a constant and "a-b" an identifier.
   Token texts are malloc'ed copies; the grammar frees them. Characters that start no token are
   dropped without a trace (they must not reach the answer stream). */

%top{
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frontend/toplevelinterface.h"
#include "parser/smtlib2abstractparser.h"
#include "frontend/smtlib1grammar.tab.h"

#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"

#define YYSTYPE TARN_SMTLIB1_PARSER_STYPE
#define YYLTYPE TARN_SMTLIB1_PARSER_LTYPE
}

%{
#define YY_FATAL_ERROR(msg) throw tarn::ParserInterface::error(msg)
#define YY_INPUT(buf, result, max_size) \
    result = tarn::ParserInterface::flex_get_input(yyextra->stream, buf, max_size)
#define ECHO do {} while (0)

namespace {

char* heap_text(const char* text, std::size_t len) {
    char* p = static_cast<char*>(std::malloc(len + 1));
    if (p == nullptr) throw std::bad_alloc();
    std::memcpy(p, text, len);
    p[len] = 0;
    return p;
}

}  // namespace
%}

%option reentrant bison-bridge bison-locations noyywrap nounput noinput yylineno
%option prefix="tarn_smtlib1_parser_"
%option extra-type="tarn::ScannerExtra*"
%option nodefault

%x STR UVAL

%%

";"[^\n]*\n?     /* comment; it also ends at the end of the input */
\n               /* newline */
\r               /* carriage return */
[ \t]            /* blank */
":"              { return ':'; }
"["              { return '['; }
"]"              { return ']'; }
"("              { return '('; }
")"              { return ')'; }
":assumption"    { return TK_ASSUMPTION; }
":formula"       { return TK_FORMULA; }
":extrafuns"     { return TK_EXTRAFUNS; }
":extrapreds"    { return TK_EXTRAPREDS; }
":extrasorts"    { return TK_EXTRASORTS; }
":logic"         { return TK_LOGIC; }
":status"        { return TK_STATUS; }
"let"            { return TK_LET; }
"flet"           { return TK_FLET; }
"bv"[0-9]+       { yylval->text = heap_text(yytext + 2, yyleng - 2); return BVDECCONSTANT; }
"bvbin"[01]+     { yylval->text = heap_text(yytext + 5, yyleng - 5); return BVBINCONSTANT; }
"bvhex"[0-9a-fA-F]+ { yylval->text = heap_text(yytext + 5, yyleng - 5); return BVHEXCONSTANT; }
[a-zA-Z_][a-zA-Z0-9_.'\-]* { yylval->text = heap_text(yytext, yyleng); return IDENTIFIER; }
"?"[a-zA-Z][a-zA-Z0-9_.]* { yylval->text = heap_text(yytext, yyleng); return VAR; }
"$"[a-zA-Z][a-zA-Z0-9_.]* { yylval->text = heap_text(yytext, yyleng); return FVAR; }
":"[a-zA-Z]+     { yylval->text = heap_text(yytext, yyleng); return ATTRIBUTE; }
"\""             { yyextra->scratch.clear(); BEGIN(STR); }
<STR>"\\\""      { yyextra->scratch += '"'; }
<STR>"\\"        { yyextra->scratch += '\\'; }
<STR>[^\\"]+     { yyextra->scratch.append(yytext, yyleng); }
<STR>"\""        { BEGIN(INITIAL);
                   yylval->text = heap_text(yyextra->scratch.data(), yyextra->scratch.size());
                   return STRING; }
"{"              { yyextra->scratch.clear(); BEGIN(UVAL); }
<UVAL>"\\}"      { yyextra->scratch += '}'; }
<UVAL>"\\"       { yyextra->scratch += '\\'; }
<UVAL>[^\\}]+    { yyextra->scratch.append(yytext, yyleng); }
<UVAL>"}"        { BEGIN(INITIAL);
                   yylval->text = heap_text(yyextra->scratch.data(), yyextra->scratch.size());
                   return USER_VALUE; }
[0-9]+("."[0-9]+)? { yylval->text = heap_text(yytext, yyleng); return NUMERAL; }
[!*+\-./<=>~0-9a-zA-Z_]+ { yylval->text = heap_text(yytext, yyleng); return SYMBOL; }
<*><<EOF>>       { /* also ends an open string or user value */
                   BEGIN(INITIAL); yyextra->at_end = true; return 0; }
.                /* a character that starts no token: ignored */

%%
