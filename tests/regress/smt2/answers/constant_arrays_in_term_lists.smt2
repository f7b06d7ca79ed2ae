; A constant array written with `as` inside the term lists of check-sat-assuming and
; get-value.
(set-option :produce-models true)
(declare-sort S0 0)
(declare-fun c1 () S0)
(declare-fun c7 () (Array S0 S0))
(check-sat-assuming ((= c7 ((as const (Array S0 S0)) c1))))
(get-value ((select c7 c1) (= c7 ((as const (Array S0 S0)) c1)) (select ((as const (Array S0 S0)) c1) c1)))
(check-sat-assuming ((not (= c7 ((as const (Array S0 S0)) c1))) (= c7 ((as const (Array S0 S0)) c1))))
