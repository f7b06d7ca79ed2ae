; Arrays over a floating-point index as arguments of one function: arrays mode 1 answers (the
; other modes refuse such arrays).
(set-option :produce-models true)
(set-logic ALL)
(declare-fun f14 ((Array (_ FloatingPoint 3 8) RoundingMode)) (_ FloatingPoint 3 8))
(declare-fun |c15| () (Array (_ FloatingPoint 3 8) RoundingMode))
(assert (not (= (f14 c15) (f14 (ite (< (ite (= ((as const (Array (_ FloatingPoint 3 8) RoundingMode)) RTP) (store c15 (f14 c15) RTP)) 0.0 2.5) 0.0) c15 ((as const (Array (_ FloatingPoint 3 8) RoundingMode)) RTP))))))
(check-sat)(get-model)
