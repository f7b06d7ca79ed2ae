; eb=2: 3.75 rounds to 4, beyond the format but in range for 4 unsigned bits.
(set-logic QF_FP)
(declare-fun x () (_ FloatingPoint 2 4))
(declare-fun r () RoundingMode)
(assert (= x (fp #b0 #b10 #b111)))
(assert (= r RNE))
(assert (not (fp.geq (fp #b0 (ite (fp.isNaN x) #b0001 ((_ fp.to_ubv 4) r x)) #b10110) ((_ to_fp 4 6) r 0.0000001))))
(check-sat)
