; Mode 2: an equality of two reads that the congruence closure derives again while the search
; backtracks to the root after a check under assumptions reached the arithmetic solver queued,
; was counted at the decision level the push opened, and left with it: the reads differed.
(set-option :produce-models true)
(declare-fun c0_1 () Int)
(declare-fun c0_3 () Int)
(declare-fun c1_0 () (Array Int Int))
(declare-fun c1_2 () (Array Int Int))
(assert (= (store c1_0 c0_3 c0_3) (store c1_2 c0_1 c0_3)))
(declare-fun b2 () Bool)
(check-sat-assuming (b2))
(push 1)
(assert (not (= c1_2 c1_0)))
(check-sat)
(get-value ((= (select (store c1_2 c0_1 c0_3) c0_1) (select (store c1_0 c0_3 c0_3) c0_1))))
