; With EUF off no solver values the elements of a declared sort, yet an array over them still
; holds what the reads say: a read of such an element, and a read at one as index, stand for
; their own class instead of being dropped from the array's value.
(set-option :produce-models true)
(declare-sort S 0)
(declare-fun a () (Array Int S))
(declare-fun p () (Array S Bool))
(declare-fun k () Int)
(assert (select p (select a 1)))
(check-sat)
(get-value (a p))
(assert (not (select p (select a k))))
(check-sat)
(get-model)
(get-value ((select a 1) (select a k)))
