; Under :print-success every command answers once: input that is no command (a stray
; parenthesis, a bare command name, a numeral, a string, a word) answers an error, not
; success; echo answers its string alone, and print-stats its block alone.
(set-option :print-success true)
)
check-sat
42
"s"
foo
(declare-fun a () Bool)
(echo "hi")
(assert a)
(check-sat)
(get-info :error-behavior)
(get-info :error-behaviour)
(exit)
