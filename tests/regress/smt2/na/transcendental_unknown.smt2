; With the transcendental part off, exp is undecided: a sat answer becomes unknown, an unsat one stands.
(set-logic QF_NRA)
(declare-fun x () Real)
(assert (< (exp x) 0))
(check-sat)
(get-info :reason-unknown)
(assert (< (* x x) 0))
(check-sat)
