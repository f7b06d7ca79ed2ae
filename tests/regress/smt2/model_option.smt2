; With -model a sat answer is followed by the model, an unsat one is not.
(declare-fun p () Bool)
(assert p)
(check-sat)
(assert (not p))
(check-sat)
