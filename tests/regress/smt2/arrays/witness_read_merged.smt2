; A witness read of two arrays found equal is checked when a merge (an interface equality)
; made its element another term's: m equals the constant array of x, so m[w] is x, never y.
(set-option :produce-models true)
(declare-sort S 0)
(declare-fun p () Bool)
(declare-fun x () S)
(declare-const y S)
(assert (distinct ((as const (Array S S)) y)
                  (store (ite p ((as const (Array S S)) x) ((as const (Array S S)) y)) x
                         (ite (= ((as const (Array S S)) x) ((as const (Array S S)) y)
                                 ((as const (Array S S)) y))
                              y y))))
(check-sat)
(get-value (p (= x y)))
