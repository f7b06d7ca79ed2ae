; The shift function of sine is internal: a script cannot declare it.
(set-logic QF_NRAT)
(declare-fun |.{sin.shift}| (Real) Real)
(declare-fun x () Real)
(assert (> (sin x) 2))
(check-sat)
