; A write at a Boolean index that is a connective, whose element is also an operand of it:
; valuing the index while walking the element's parents tells new terms.
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-const a (Array Bool Int))
(declare-const b (Array Bool Int))
(declare-const x Int)
(declare-const y Int)
(assert (! (= a (store b (and (= x y) (= y 5)) x)) :named n1))
(check-sat)
(get-value (n1 (= (select a (and (= x y) (= y 5))) x)))
