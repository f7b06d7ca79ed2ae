; A quoted symbol is the same symbol as the plain one wherever a symbol is a value: options,
; the logic, :config, :status.
(set-option :print-success |true|)
(set-option :config |printer.bv_number_format=1|)
(set-option :produce-models |true|)
(set-info :status |sat|)
(set-logic |QF_BV|)
(declare-fun x () (_ BitVec 4))
(assert (= x #x1))
(check-sat)
(get-value (x))
(set-info :status |unknown|)
(set-info :status |maybe|)
(get-info :status)
