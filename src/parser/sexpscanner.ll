/* Tokens of S-expressions for sexpgrammar.yy: symbols (numerals, bit-vector literals and
   strings read as symbols too), keywords, parentheses, "." and "!". Same input adapter and
   token-text slot as the SMT-LIB v2 scanner. */

%top{
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "parser/parserinterface.h"
#include "parser/sexpgrammar.tab.h"
#include "parser/sexpparser.h"
#include "parser/smtlib2abstractparser.h"

#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"

#define YYSTYPE TARN_SEXP_PARSER_STYPE
#define YYLTYPE TARN_SEXP_PARSER_LTYPE
}

%{
#define YY_FATAL_ERROR(msg) throw tarn::SexpParser::error(msg)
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

}  // namespace
%}

%option reentrant bison-bridge bison-locations noyywrap nounput noinput yylineno stack
%option prefix="tarn_sexp_parser_"
%option extra-type="tarn::ScannerExtra*"
%option nodefault

%x STR QSYM

%%

";"[^\n]*        /* comment; it may end at the end of the input */
[ \t\r\n]+       /* whitespace */
"("              { return '('; }
")"              { return ')'; }
"!"              { return '!'; }
"."              { return '.'; }
"#b"[01]+        |
"#x"[0-9a-fA-F]+ |
[0-9]+"."[0-9]+  |
[0-9]+           |
[a-zA-Z0-9~!@$%^&*_\-+=<>.?/]+ {
                   yylval->text = token_text(yyextra, yytext, yyleng); return SYMBOL; }
":"[a-zA-Z0-9~!@$%^&*_\-+=<>.?]+ {
                   yylval->text = token_text(yyextra, yytext, yyleng); return KEYWORD; }
"\""             { yyextra->scratch.assign(1, '"'); yy_push_state(STR, yyscanner); }
<STR>"\"\""      { yyextra->scratch += '"'; }
<STR>[^"]+       { yyextra->scratch.append(yytext, yyleng); }
<STR>"\""        { yy_pop_state(yyscanner); yyextra->scratch += '"';
                   yylval->text = token_text(yyextra, yyextra->scratch.data(),
                                             yyextra->scratch.size());
                   return SYMBOL; }
"|"              { yyextra->scratch.clear(); yy_push_state(QSYM, yyscanner); }
<QSYM>"\\|"      { yyextra->scratch += '|'; }
<QSYM>[^|\\]+    { yyextra->scratch.append(yytext, yyleng); }
<QSYM>"\\"       { yyextra->scratch += '\\'; }
<QSYM>"|"        { yy_pop_state(yyscanner);
                   yylval->text = token_text(yyextra, yyextra->scratch.data(),
                                             yyextra->scratch.size());
                   return SYMBOL; }
<*><<EOF>>       { if (YY_START != INITIAL) yy_pop_state(yyscanner);
                   yyextra->at_end = true; return 0; }
.                { throw tarn::SexpParser::error(
                       "unrecognized text: " + tarn::ParserInterface::show_char(yytext[0])); }

%%
