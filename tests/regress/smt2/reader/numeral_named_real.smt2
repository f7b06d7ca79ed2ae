; A name spelled like a rational numeral is no numeral: refused as a declaration, unknown as a
; term, even once the numeral exists.
(set-option :print-success true)
(declare-fun r () Real)
(assert (= r 0.5))
(declare-fun |1/2| () Real)
(assert (= |1/2| 3.0))
(check-sat)
