; The eager equalities made on the last assignment must not lift the refusal of the switch:
; these atoms need linear arithmetic.
(set-option :produce-models true)
(set-logic QF_AUFLIRA)
(declare-const c5 Real)
(declare-fun a () (Array Real Real))
(assert (= (select a (select a c5)) (* 0.5 (select a (select a c5)))))
(assert (= (select a (select a c5)) (+ (select a (select a 0.0)) c5)))
(check-sat)
(get-model)
