; x is defined by reads over arrays indexed by a rounding-mode array and by floating-point
; arrays: the definition is eliminated, as the engine refuses arrays over floating-point indices.
(set-option :produce-models true)
(set-logic ALL)
(declare-fun x () (_ FloatingPoint 6 5))
(declare-fun c8 () (Array (_ FloatingPoint 6 5) (_ FloatingPoint 6 5)))
(declare-fun c12 () (Array RoundingMode (_ FloatingPoint 6 5)))
(declare-fun c13 () (Array (Array RoundingMode (_ FloatingPoint 6 5)) (_ FloatingPoint 6 5)))
(declare-fun c19 () (Array (Array (_ FloatingPoint 6 5) (_ FloatingPoint 6 5)) (Array (_ FloatingPoint 6 5) (_ FloatingPoint 6 5))))
(assert (= (select (select c19 (select c19 c8)) (select c13 c12)) x))
(check-sat)
(get-value (x (select c13 c12)))
