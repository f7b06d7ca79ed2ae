; With the bit-vector solver off, arrays used as indices are told apart by their values: a
; store at an index no solver valued must not vanish from the value, or w and a (equal in
; every value the solvers gave) are never compared and m reads one index value two ways.
(set-option :produce-models true)
(declare-const p (Array (_ BitVec 8) Bool))
(declare-fun g () (Array (Array (_ BitVec 8) Bool) (_ BitVec 4)))
(declare-fun a () (Array (_ BitVec 4) (_ BitVec 2)))
(declare-fun m () (Array (Array (_ BitVec 4) (_ BitVec 2)) (_ BitVec 1)))
(declare-fun n () (Array (Array (_ BitVec 4) (_ BitVec 2)) (_ BitVec 1)))
(declare-fun e () (_ BitVec 1))
(define-fun d () (_ BitVec 1) (select (store m a e) (store a (select g p) #b00)))
(declare-fun f ((Array (Array (_ BitVec 4) (_ BitVec 2)) (_ BitVec 1))) (_ BitVec 1))
(assert (not (= #b1 (f (ite (= ((as const (Array (Array (_ BitVec 4) (_ BitVec 2)) (_ BitVec 1))) d)
                               (store m a e))
                            n m)))))
(assert (distinct d (select m a)))
(check-sat)
(get-value ((distinct d (select m a)) (= (select (store a (select g p) #b00) (select g p)) #b00)))
