; With EUF off the conflicts of the array engine's own congruence closure are interpolated
; like its lemmas.
(set-option :produce-interpolants true)
(set-logic QF_ALIA)
(declare-fun a () (Array Int Int))
(declare-fun b () (Array Int Int))
(declare-fun c () (Array Int Int))
(declare-fun d () (Array Int Int))
(assert (! (and (= a b) (= b c)) :interpolation-group g1))
(assert (! (and (= c d) (not (= a d))) :interpolation-group g2))
(check-sat)
(get-interpolant (g1))
