; An equality of two Bool arrays inside the index of a write over one of them, the assertion a
; definition of a read the engine never sees: the walk meets the equality before its sides,
; and it takes false, which distinct arrays keep; true would join arrays that hold different
; elements already.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun c1 () Int)
(declare-fun c2 () Bool)
(declare-fun c4 () (Array Bool Bool))
(declare-fun c5 () (Array Bool Bool))
(declare-fun c6 () (Array Bool Int))
(declare-fun c7 () (Array (Array Bool Bool) (Array Bool Int)))
(declare-fun c8 () (Array (Array Bool Bool) (Array Bool Int)))
(declare-fun c9 () (Array Int (Array (Array Bool Bool) (Array Bool Int))))
(declare-fun c10 () (Array Int (Array (Array Bool Bool) (Array Bool Int))))
(define-fun d12 ((x11 Bool)) (Array Bool Int) (select c7 c5))
(define-fun d13 () (Array Bool Bool)
  (store (ite (not (= c9 c10)) c4 c4) (xor (not (= c1 c1 (- 1))) (= c4 c5))
         (select c4 (select c4 c2))))
(assert (not (distinct (select (ite (< c1 c1) c8 c8) (ite (< c1 c1) c4 d13)) c6)))
(check-sat)
(get-value ((= c4 c5) (select c4 c2) (select d13 true) (select d13 false)))
