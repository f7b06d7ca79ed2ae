; A sine only in the assumptions: after the check its atom is released, yet the model stays
; refused, also when asked again.
(set-logic QF_NRAT)
(set-option :produce-models true)
(declare-fun x () Real)
(check-sat-assuming ((not (> (sin x) 0))))
(get-model)
(get-value (x))
(get-value (x))
