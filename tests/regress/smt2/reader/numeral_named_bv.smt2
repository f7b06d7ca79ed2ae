; The same for the name of a bit-vector numeral.
(set-option :print-success true)
(declare-fun b () (_ BitVec 2))
(assert (= b #b01))
(declare-fun |1_2| () (_ BitVec 2))
(assert (= |1_2| #b10))
(assert (= b |1_2|))
(check-sat)
