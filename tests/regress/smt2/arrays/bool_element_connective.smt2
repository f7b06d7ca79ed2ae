; A negation stored as a Boolean array element, in a condition that simplification drops: its
; value follows its operand's.
(set-option :produce-models true)
(declare-fun i () Int)
(declare-const k Int)
(declare-fun p () Bool)
(declare-fun q () Bool)
(declare-fun f ((Array Bool Int) Bool) Bool)
(declare-fun a () (Array Bool Int))
(declare-const b (Array (Array Bool Int) Bool))
(declare-fun g ((Array (Array Bool Int) Bool)) (Array Bool Int))
(assert (not (= (store a q k) (g (ite (< (ite (= ((as const (Array (Array Bool Int) Bool)) (not p)) (store b (store a p i) (not (f a q)))) 0 6) 0) b ((as const (Array (Array Bool Int) Bool)) q))))))
(check-sat)
(get-value ((not (f a q)) (f a q) (or p (not (f a q)))))
