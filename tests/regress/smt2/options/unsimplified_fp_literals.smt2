; A quotient or negation of numerals is a rational literal of to_fp also when terms are built
; as given.
(set-option :produce-models true)
(set-logic QF_FP)
(declare-fun x () Float32)
(assert (= x ((_ to_fp 8 24) RNE (- (/ 7 3)))))
(check-sat)
(get-value (x))
(assert (= x ((_ to_fp 8 24) RNE (/ 1 3))))
(check-sat)
(assert (= x ((_ to_fp 8 24) RNE (/ 1 0))))
