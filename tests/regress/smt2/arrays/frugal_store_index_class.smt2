; Mode 2: a store whose index class is read on its array gets no read-over-write instance at
; that class (the instance holds trivially); its read at the representative index joined the
; class of the store's own read and carried an if-then-else over a since eliminated constant
; into the array's value, which the model then dropped: c2_1 lost its write.
(set-option :produce-models true)
(set-logic QF_AX)
(declare-sort I 0)
(declare-sort E 0)
(declare-fun c0_0 () I)
(declare-fun c0_1 () I)
(declare-fun c1_0 () E)
(declare-fun c1_3 () E)
(declare-fun c2_1 () (Array I E))
(declare-fun c2_2 () (Array I E))
(declare-fun c2_3 () (Array I E))
(declare-fun b2 () Bool)
(declare-fun b3 () Bool)
(assert (= (store c2_2 (ite b2 c0_0 c0_1) c1_3) c2_2))
(check-sat-assuming (b3))
(assert b2)
(assert (not (distinct c2_3 (store c2_2 c0_1 c1_0) (ite b2 c2_1 c2_2))))
(check-sat)
(get-value ((= (select c2_1 c0_1) c1_0)))
