; x meets arithmetic only in x = y, an equality between two constants that EUF decides too,
; so x is no interface term: its value comes from the EUF classes, where x and 0 differ and
; so may (f x) and (f 0). Taking arithmetic's arbitrary value for x (0) broke the model.
(set-option :produce-models true)
(set-logic QF_UFLIA)
(declare-fun i () Int)
(declare-fun j () Int)
(declare-fun x () Int)
(declare-fun y () Int)
(declare-fun f (Int) Int)
(assert (or (= y x) (not (= (f i) (f 0)))))
(assert (not (= 2 (f x))))
(assert (not (= 0 j)))
(check-sat)
(get-value (i j x y (f i) (f 0) (f x)))
