; The element of a write over an array that nothing else writes, and the condition of an
; if-then-else under another write that stands as its index, over that element: the element
; waits for no index, so the if-then-else is valued after its condition and takes its branch.
(set-option :produce-models true)
(set-logic QF_ALIA)
(declare-fun c1 () Bool)
(declare-fun c2 () Int)
(declare-fun c3 () Int)
(declare-fun c4 () (Array Bool Int))
(declare-fun c5 () (Array Int Int))
(declare-fun c6 () (Array Int Int))
(declare-fun c8 () (Array (Array Bool Int) (Array Int Int)))
(declare-fun c9 () (Array (Array (Array Bool Int) (Array Int Int)) Int))
(declare-fun c10 () (Array (Array (Array Bool Int) (Array Int Int)) Int))
(push 1)
(define-fun d12 ((x11 (Array (Array (Array Bool Int) (Array Int Int)) Int))) Int
  (select ((as const (Array Bool Int)) c2) (ite (= c10 c9) false c1)))
(define-fun d13 () (Array (Array Bool Int) (Array Int Int))
  (store (ite (>= 3 (- 2)) c8 c8) c4 (ite (> c3 c2) c6 c5)))
(assert (= c10 (store (store c9 d13 c3) (ite (>= c2 c3) c8 d13) (d12 c10))))
(check-sat)
(get-value ((ite (> c3 c2) c6 c5) (select (ite (> c3 c2) c6 c5) 0) (select c5 0) (select c6 0) (>= c2 c3)))
(pop 1)
