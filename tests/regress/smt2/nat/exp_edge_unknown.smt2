; The model creeps towards ln 3 from the side where exp is too small, one secant closer each
; round: the search gives up instead of refining for ever.
(set-logic QF_NRAT)
(declare-fun x () Real)
(declare-fun y () Real)
(assert (> (exp x) 3.0))
(assert (> (exp y) 3.0))
(check-sat)
